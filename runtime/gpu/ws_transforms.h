// The widescreen engine's per-primitive queries that GP0 command execution asks. The engine's modes
// are not part of this build: it stays in mode 0, where the display is the guest's own 4:3 display
// and the drawing area is not widened.
#pragma once

#include <cstdint>

// Width of the 4:3 display in pixels.
int ws_disp_w();
// Horizontal drawing-area bounds used to reject primitives.
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
// 1 when the four vertices are exactly the four corners of their bounding box.
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
