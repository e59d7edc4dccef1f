// The ends of a run that the frame loop, the admission barrier, the pause menus and the headless
// frame limit start: the netplay soft exit, the one way the host ends a session, and the window
// close. Main thread only, inside guest execution.
#pragma once

// Ends the session with its reason: back to the lobby for a session the lobby started; otherwise
// the runtime is shut down and the process exits, with status 0 for the player's own Escape and
// with kNetplayFaultExitStatus after a fault, whose reason is printed on standard error.
void netplay_soft_exit(const char* reason);
inline constexpr int kNetplayFaultExitStatus = 1;
// The player's words for a fault reason ("netplay_peer_disconnect", the stalls, a failed load);
// null for the reasons that are no fault (the player's Escape).
const char* netplay_fault_text(const char* reason);
// The window-close steps (offline: shut down and exit; netplay: end the session).
void host_window_close();
