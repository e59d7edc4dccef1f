// Scan-out of the software rasteriser (sw_scanout.cpp).
#pragma once

#include <cstdint>

// Entry points that fill a caller's 32-bit pixel buffer, from a display rectangle or from a wide
// surface's key.
int sw_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
int sw_render_wide_display(uint32_t* dst, int pitch, int key, int y, int h);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key);
