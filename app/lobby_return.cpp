/*
 * Takes a finished netplay match down and brings the launcher back for the next one. The teardown
 * ends the session first, then flushes the memory cards and closes audio, pads and window, and
 * leaves the lobby until last. The rematch run passes the launcher's result straight to its
 * caller.
 */
#include "app/lobby_return.h"

#include <cstdio>

#include "app/host_setup.h"
#include "app/launcher_game_info.h"
#include "app/shutdown.h"
#include "host/audio_pump.h"
#include "host/frontend_hooks.h"
#include "host/host_settings.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/psx_netplay.h"
#include "platform/sdl_shim.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/freeze_heartbeat.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/sio/memcard.h"

namespace {

// The lobby client back in its waiting room: not ready, no launch pending, no stale ICE signals.
void lobby_to_waiting_room()
{
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
}

}  // namespace

void lobby_return_teardown()
{
    // The flag is cleared before the cadence is applied again, so the match's forced-off vsync no
    // longer counts. When nothing was forced off, the cadence is left alone.
    if (host_settings().netplay_vsync_forced_off != 0) {
        host_settings_edit().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    memcard_flush_all();
    sdl_audio_shutdown();
    release_host_players();
    host_close_presenter_and_window();
    netplay_presentation_edit() = NetplayPresentation{};
    gl_renderer_set_cpu_auth_dual(0);
    lobby_to_waiting_room();
    psx_clear_return_to_lobby();
    // The token named the BIOS of the match just ended; left in place, apply_session_bios would
    // read it at the next launch.
    yx_np_set_session_bios_token(nullptr);
    yx_np_clear_launch_pending();
    lobby_to_waiting_room();
    psx_lobby_resume_waiting_room_rtt();
    yx_np_lan_reopen_after_match();
}

std::optional<int> run_rematch_launcher(ShellStartup* s, const char* argv0, const LauncherHandoffOps& ops)
{
    // Between matches the guest stands still on purpose, as in the menus: the freeze watch is held.
    freeze_heartbeat_hold_begin();
    // The hold covers the whole launcher run and ends before the result is passed on, be it a
    // rematch or an exit status.
    const std::optional<int> end = run_launcher(s, argv0, ops, LauncherRun::kRematch);
    freeze_heartbeat_hold_end();
    return end;
}
