// The host side of a session: SDL and its hints, the game window sized for the display aspect, the
// display's refresh rate and the pacer, the presenter, the present cadence and the host's vblank
// callback. A headless run makes no window and installs only the callback.
#pragma once

#include <string>

// The present-cadence line for the host's pacing state (without the "corvane: " prefix).
std::string present_cadence_line(bool vsync_owns_cadence, double frame_period_ms, bool vsync_requested,
                                 bool interpolation, bool netplay_vsync_off, double host_refresh_hz);

// Applies the display's refresh rate: near 60 Hz the pacer follows the panel. Returns the line.
std::string apply_host_refresh(double refresh_hz);

// Sets the session's host side up. `common_deadzone`: the dead-zone setting for every pad, -1 when
// unset. Returns 0, or 1 when the run must end (reported).
int host_setup_session(const char* argv0, const std::string& window_title, int common_deadzone);

// Shuts the active renderer down and destroys the presenter and the window (each part may be
// absent); SDL stays up, as a return to the lobby needs it for the launcher.
void host_close_presenter_and_window();
// The same, then SDL is quit.
void host_teardown();
