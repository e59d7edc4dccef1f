// The widescreen engine's native-4:3 gate and the queries that follow it, as the GTE asks them.
#pragma once

// 1 when the current frame must be shown as plain 4:3; 0 in mode 0.
int gpu_ws_present_native_43();
// 1 when the GTE's NCLIP should use the precise vertex positions.
int gpu_ws_precise_nclip_enabled();
