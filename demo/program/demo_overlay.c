/* Digits of a 3x5 block font, each lit cell one flat rectangle in the front slot of the ordering
   table, so the overlay lies over everything else of the frame. */
#include "demo_overlay.h"

#include "demo_gpu.h"
#include "demo_hw.h"

#define CELL 3
#define GLYPH_W 3
#define GLYPH_H 5
#define ADVANCE ((GLYPH_W + 1) * CELL)
#define DECIMAL_DIGITS_MAX 10

/* One row per 3-bit value (bit 2 = left column), five rows per digit. */
static const uint8_t s_glyphs[10][GLYPH_H] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void demo_overlay_rect(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t rgb)
{
    uint32_t* p = demo_gpu_packet(DEMO_OT_FRONT, 3);
    if (p == 0)
        return;
    p[0] = GP0_FLAT_RECT | rgb;
    p[1] = GP0_XY(x, y);
    p[2] = GP0_XY(w, h);
}

static void draw_digit(int32_t x, int32_t y, uint32_t digit, uint32_t rgb)
{
    for (int32_t row = 0; row < GLYPH_H; ++row) {
        const uint8_t bits = s_glyphs[digit][row];
        for (int32_t col = 0; col < GLYPH_W; ++col) {
            if (bits & (4u >> col))
                demo_overlay_rect(x + col * CELL, y + row * CELL, CELL, CELL, rgb);
        }
    }
}

void demo_overlay_number(int32_t x, int32_t y, uint32_t value, uint32_t rgb)
{
    int32_t left = x - ADVANCE;
    for (int32_t n = 0; n < DECIMAL_DIGITS_MAX; ++n) {
        draw_digit(left, y, value % 10u, rgb);
        value /= 10u;
        if (value == 0)
            return;
        left -= ADVANCE;
    }
}
