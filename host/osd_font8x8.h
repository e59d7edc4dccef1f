// The on-screen display's 8x8 font (the classic public-domain basic Latin set) for the codes 32 to
// 126: eight bytes per glyph, one per row from the top, bit 0 the leftmost pixel.
#pragma once

#include <cstdint>

inline constexpr int kOsdGlyphSize = 8;

// The rows of the glyph a byte draws with; any byte outside 32..126 draws as "?".
const uint8_t* osd_font8x8_glyph(unsigned char c);
