/* The 2D overlay drawn over each frame: numbers in a small block font. */
#ifndef CORVANE_DEMO_OVERLAY_H
#define CORVANE_DEMO_OVERLAY_H

#include <stdint.h>

/* Draws `value` in decimal with its right edge at x, top at y (screen coordinates). */
void demo_overlay_number(int32_t x, int32_t y, uint32_t value, uint32_t rgb);
/* A flat rectangle in the overlay's slot. */
void demo_overlay_rect(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t rgb);

#endif
