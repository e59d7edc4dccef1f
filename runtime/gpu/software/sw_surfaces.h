// Scale and native-wide surfaces of the software rasteriser (sw_surfaces.cpp).
#pragma once

#include <cstdint>

// The existing native-wide surface for key, or null; never allocates.
uint16_t* sw_wide_find(int key);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
void sw_wide_configure(int width, int margin);
// 1 when a surface for key is now the native-wide draw target, 0 when there is none.
int sw_wide_set_target(int key);
int sw_wide_disable_target();
// 1 when the surface for key exists (created when needed) and was cleared.
int sw_wide_clear(int key, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags);
int sw_wide_width();
