// The decoder's arithmetic, integer-exact: run-length decoding of one 8x8 block with
// dequantisation, the inverse DCT with the guest's scale table, and the conversion of a macroblock's
// six blocks into 24-bit or 15-bit pixels (and of monochrome blocks into bytes). The fast forms are
// vectorised (SSE2); the plain forms are the reference they are held equal to.
#pragma once

#include <cstdint>

inline constexpr int kMdecBlockSize = 64;
inline constexpr int kMdecMacroblockBlocks = 6;  // Cr, Cb, Y1 (top left), Y2, Y3, Y4 (bottom right)
inline constexpr uint16_t kMdecEndCode = 0xFE00;

// The block index of the k-th coded coefficient (zigzag with rows and columns exchanged).
extern const uint8_t zigzag_to_linear[kMdecBlockSize];

// The held scale table rearranged for the vectorised transform; made once per decode command.
struct MdecIdctPlan {
    alignas(16) int16_t pairs[4][2][8];
};
void mdec_idct_prepare(const int16_t* held, MdecIdctPlan* plan);

// Zeroes the 64 coefficients (eight vector stores; a string store costs more for so few bytes).
void mdec_block_clear(int16_t* block);
// Run-length decoding into block (zeroed first) from halfwords[*position .. count), dequantised
// with q; *position advances. Returns whether any of coefficients 1..63 is non-zero.
bool mdec_rle_decode(int16_t* block, const uint8_t* q, const uint16_t* halfwords, uint32_t* position, uint32_t count);
// One whole block: run-length decoding, then the DC shortcut or the full vectorised transform.
void decode_rle_block(int16_t* block, const uint8_t* q, const MdecIdctPlan& plan, const int16_t* held,
                      const uint16_t* halfwords, uint32_t* position, uint32_t count);

// The inverse DCT in place: the plain two passes, the vectorised ones, and the shortcut for a block
// with only a DC coefficient. All three give identical samples (-128..127, row-major).
void idct_block_reference(int16_t* block, const int16_t* held);
void idct_block_sse2(int16_t* block, const MdecIdctPlan& plan);
void idct_block_dc_only(int16_t* block, const int16_t* held);

// One pixel from luminance and chrominance samples (-128..127): three bytes R, G, B (0..255, or the
// signed values when signed_out), or a 15-bit pixel.
void emit_rgb_pixel(int32_t y, int32_t cr, int32_t cb, bool signed_out, uint8_t* out);
uint16_t emit_rgb15_pixel(int32_t y, int32_t cr, int32_t cb, bool bit15, bool signed_out);
// Eight pixels of one row half with their four chrominance pairs, as 24 bytes.
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cr, const int16_t* cb, bool signed_out, uint8_t* out);

// Macroblock and block output. The 24-bit path runs the eight-pixel kernel's two halves with each
// chrominance half-row's terms computed once for the two pixel rows it serves.
void mdec_convert_macroblock24(const int16_t (*blocks)[kMdecBlockSize], bool signed_out, uint8_t* out);
void mdec_convert_macroblock15(const int16_t (*blocks)[kMdecBlockSize], bool bit15, bool signed_out, uint8_t* out);
void mdec_convert_mono(const int16_t* block, bool signed_out, uint8_t* out);
void mdec_convert_mono_reference(const int16_t* block, bool signed_out, uint8_t* out);
