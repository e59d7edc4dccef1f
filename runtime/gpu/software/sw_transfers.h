// VRAM transfers and copies of the software rasteriser (sw_transfers.cpp).
#pragma once

#include <cstdint>

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
// The VRAM-to-VRAM copy done pixel by pixel, for every case: source and destination columns and rows
// wrap, each source row is read whole before it is written, the mask bits apply. sw_copy_rect takes
// whole rows at once where that gives the same pixels, and this path for the rest.
void sw_copy_rect_per_pixel(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
// The whole VRAM put back from an image of it (a savestate's): at scale 1 only the 64-byte lines
// that differ are written and only the rows that changed are marked dirty, so putting back a VRAM
// that mostly holds the image already leaves the unchanged lines clean.
void sw_vram_restore(const uint16_t* pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels);
