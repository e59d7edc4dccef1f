// The decoder's vectorised kernels (SSE2): the transform with its prepared scale table, the block
// clear, and the 24-bit and monochrome output. The plain forms in mdec_kernels.h are the reference
// they are held equal to.
#pragma once

#include <cstdint>

inline constexpr int kMdecBlockSize = 64;
inline constexpr int kMdecMacroblockBlocks = 6;  // Cr, Cb, Y1 (top left), Y2, Y3, Y4 (bottom right)

// The held scale table rearranged for the vectorised transform; made once per decode command.
struct MdecIdctPlan {
    alignas(16) int16_t pairs[4][2][8];
};
void mdec_idct_prepare(const int16_t* held, MdecIdctPlan* plan);

// Zeroes the 64 coefficients (eight vector stores; a string store costs more for so few bytes).
void mdec_block_clear(int16_t* block);
// The inverse DCT in place, vectorised; samples -128..127, row-major.
void idct_block_sse2(int16_t* block, const MdecIdctPlan& plan);
// Eight pixels of one row half with their four chrominance pairs, as 24 bytes.
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cr, const int16_t* cb, bool signed_out, uint8_t* out);
// Macroblock output at 24 bits: the eight-pixel kernel's two halves with each chrominance half-row's
// terms computed once for the two pixel rows it serves; and monochrome blocks as bytes.
void mdec_convert_macroblock24(const int16_t (*blocks)[kMdecBlockSize], bool signed_out, uint8_t* out);
void mdec_convert_mono(const int16_t* block, bool signed_out, uint8_t* out);
