// Vertical split-screen detection: which halves of the display the guest draws into each frame.
#pragma once

// After every draw-area change (GP0 E3/E4).
void split_trace_note_draw_area();
// At every vblank: the frame's trace becomes the last one and the half ages advance.
void split_trace_vblank();
// 1 when both halves were drawn within the last 8 frames.
int gpu_last_frame_vertical_split_screen();
// Null pointers are skipped.
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);
