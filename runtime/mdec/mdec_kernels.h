// The decoder's arithmetic, integer-exact: run-length decoding of one 8x8 block with
// dequantisation, the inverse DCT with the guest's scale table, and the conversion of a macroblock's
// six blocks into 24-bit or 15-bit pixels (and of monochrome blocks into bytes). The fast forms are
// vectorised (SSE2); the plain forms are the reference they are held equal to.
#pragma once

#include <cstdint>

#include "runtime/mdec/mdec_kernels_sse2.h"

inline constexpr uint16_t kMdecEndCode = 0xFE00;

// The block index of the k-th coded coefficient (zigzag with rows and columns exchanged).
extern const uint8_t zigzag_to_linear[kMdecBlockSize];

// Run-length decoding into block (zeroed first) from halfwords[*position .. count), dequantised
// with q; *position advances. Returns whether any of coefficients 1..63 is non-zero.
bool mdec_rle_decode(int16_t* block, const uint8_t* q, const uint16_t* halfwords, uint32_t* position, uint32_t count);
// One whole block: run-length decoding, then the DC shortcut or the full vectorised transform.
void decode_rle_block(int16_t* block, const uint8_t* q, const MdecIdctPlan& plan, const int16_t* held,
                      const uint16_t* halfwords, uint32_t* position, uint32_t count);

// The inverse DCT in place: the plain two passes, and the shortcut for a block with only a DC
// coefficient. Both give the vectorised transform's samples (-128..127, row-major).
void idct_block_reference(int16_t* block, const int16_t* held);
void idct_block_dc_only(int16_t* block, const int16_t* held);

// One pixel from luminance and chrominance samples (-128..127): three bytes R, G, B (0..255, or the
// signed values when signed_out), or a 15-bit pixel.
void emit_rgb_pixel(int32_t y, int32_t cr, int32_t cb, bool signed_out, uint8_t* out);
uint16_t emit_rgb15_pixel(int32_t y, int32_t cr, int32_t cb, bool bit15, bool signed_out);

// Macroblock output at 15 bits, and the plain monochrome output.
void mdec_convert_macroblock15(const int16_t (*blocks)[kMdecBlockSize], bool bit15, bool signed_out, uint8_t* out);
void mdec_convert_mono_reference(const int16_t* block, bool signed_out, uint8_t* out);
