// The widescreen engine's native-4:3 gate: whether this frame must be shown as plain 4:3 (a movie, a
// menu, a 2D scene), decided from the configuration and the scene evidence.
#pragma once

// 1 when the current frame must be shown as plain 4:3; 0 in mode 0.
int gpu_ws_present_native_43();
// 1 in mode 2 while the gate is off.
int ws_native_wide_active();
// 1 when the GTE's NCLIP should use the precise vertex positions.
int gpu_ws_precise_nclip_enabled();
// PSX_WS_FORCE_2D: widescreen stays engaged in 2D scenes (first character '1'); read once.
int ws_force_2d();
