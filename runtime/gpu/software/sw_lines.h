// Lines of the software rasteriser (sw_lines.cpp).
#pragma once

#include <cstdint>

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
