// The menu's built-in 5x7 bitmap font: 64 glyphs for the codes 32 to 95, each a 35-bit pattern in
// which row r (0 = top) occupies bits 5r to 5r+4 and bit 5r+4 is the row's leftmost column.
#pragma once

#include <cstdint>

inline constexpr int kKeelFontColumns = 5;
inline constexpr int kKeelFontRows = 7;
inline constexpr int kKeelFontFirst = 32;
inline constexpr int kKeelFontCount = 64;

// The glyph a byte draws with: lower case as upper case, codes outside 32..95 as "?". Bytes 128
// and above have no glyph (false): they are skipped without advancing.
bool keel_font5x7_glyph(unsigned char c, uint64_t* bits);
