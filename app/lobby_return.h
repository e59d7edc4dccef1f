// The way back to the netplay lobby after a match: the session torn down (netplay, memory cards,
// audio, gamepads, renderer and window, with SDL kept), the lobby put back in its waiting room, a
// LAN lobby reopened for the rematch; then the launcher runs again and its result decides whether a
// second match is played.
#pragma once

#include <optional>

#include "app/launcher_handoff.h"
#include "app/startup.h"

// The teardown, in order; the LAN lobby's part is yx_np_lan_reopen_after_match.
void lobby_return_teardown();

// The rematch launcher run. Nothing when the next match is to be played (the launch sequence then
// runs again); otherwise the status main returns.
std::optional<int> run_rematch_launcher(ShellStartup* startup, const char* argv0, const LauncherHandoffOps& ops);
