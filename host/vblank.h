// The per-vblank host callback: one host frame per guest vblank. The GPU calls sdl_vblank_present
// from its vblank event; the body runs everything up to and including the present, then the outer
// callback runs the netplay barrier and pacing, which must follow the present. Main thread only,
// inside guest execution.
#pragma once

#include <cstdint>

#include "platform/sdl_shim.h"

struct VblankBodyResult {
    int netplay_frame;  // netplay was active when the pads were taken
    int skip;           // this vblank is not presented so that the guest runs faster
};

void sdl_vblank_present();
VblankBodyResult sdl_vblank_present_body();

// The last steps of a body (diagnostics stamp, post-load probe) when a body is running; the soft
// exit calls it before the scheduler unwinds the body's frame.
void vblank_body_end();

// One key-down event through the hotkey table; true when the body must end at once.
bool host_handle_key_down(const platform::SdlEvent& e);
// A removed gamepad: closes the players' gamepads when it was one of theirs.
void host_handle_gamepad_removed(int32_t joystick_id);
// The window-close steps (offline: shut down and exit; netplay: end the session).
void host_window_close();
// Rumble for host players 1 and 2.
void update_controller_rumble();
