// The overlay's 8 x 8 font and its text drawing into an ARGB image.
#pragma once

#include <cstdint>

inline constexpr int kMenuGlyphSize = 8;

struct MenuImage {
    uint32_t* pixels;
    int width;
    int height;
};

void menu_fill_rect(const MenuImage& img, int x0, int y0, int x1, int y1, uint32_t argb);  // inclusive corners
void menu_rect_border(const MenuImage& img, int x0, int y0, int x1, int y1, uint32_t argb);
// Text at (x, y), clipped; scale 2 doubles every glyph pixel. Lower case is drawn upper case, other
// characters outside space to Z as a question mark.
void menu_draw_text(const MenuImage& img, int x, int y, const char* text, uint32_t argb, int scale = 1);
// The glyph rows of a character after the case and fall-back rules.
const uint8_t* menu_glyph(char c);
