// GP0 polygons 20-3F (gp0_polygons.cpp), the drawing-area rejection test the other primitives share,
// and the semi-transparency state every drawing packet hands the backend.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"

// The semi-transparency bit of the packet being executed, and the backend state it sets with the
// current blending mode.
inline int gp0_semi_bit() { return (g_gpu.gp0_cmd_buf[0] & kSemiTransparentBit) ? 1 : 0; }
inline void gp0_set_semi_transparency() { gr_set_semi_transparency(gp0_semi_bit(), int(g_gpu.semi_transparency)); }

// Triangles by opcode, and the four quad kinds.
void gp0_exec_triangle(uint32_t opcode);
void gp0_exec_mono_quad();
void gp0_exec_textured_quad();
void gp0_exec_shaded_quad();
void gp0_exec_shaded_textured_quad();
// True when the triangle's bounding box lies wholly outside the drawing area.
bool draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
// The same test for any bounding box.
bool gpu_bbox_outside_draw_area(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y);
