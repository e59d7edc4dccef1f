// The plain kernels: run-length decoding, the reference transform and its DC shortcut, the colour
// formulas and the assembly of a macroblock's pixels.
#include "runtime/mdec/mdec_kernels.h"

#include <algorithm>

// Turns coded halfwords into 8x8 sample blocks and those into pixels, one value at a time.
// decode_rle_block runs mdec_rle_decode, whose result picks the full transform or the DC shortcut,
// both working in place on the same 64 values. The colour output goes through rgb_components, so
// 24-bit and 15-bit pixels share one rounding and wrap. Nothing is kept between calls but the
// caller's halfword position.
const uint8_t zigzag_to_linear[kMdecBlockSize] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

inline constexpr int32_t kCoefficientMin = -16384;
inline constexpr int32_t kCoefficientMax = 16383;
inline constexpr int32_t kLastCoefficient = 63;
inline constexpr uint32_t kScaleShift = 10;
inline constexpr int32_t kRound15 = 0x4000;
inline constexpr int32_t kBlockSide = 8;

int32_t sext10(uint32_t w) { return int32_t(w << 22) >> 22; }
int32_t sext9(int32_t v) { return int32_t(uint32_t(v) << 23) >> 23; }
int32_t clamp8(int32_t v) { return std::clamp(v, -128, 127); }
int32_t clamp_coefficient(int32_t v) { return std::clamp(v, kCoefficientMin, kCoefficientMax); }
// Dequantised values are pulled 8 towards zero.
int32_t toward_zero(int32_t v) { return (int32_t(v < 0) - int32_t(v > 0)) * 8; }

// The three colour components after the 9-bit wrap and the clamp, as unsigned bytes 0..255.
struct Rgb {
    int32_t r, g, b;
};
Rgb rgb_components(int32_t y, int32_t cr, int32_t cb)
{
    // The sum wraps to 9 bits before the clamp, so a large overshoot turns dark: y 127 with cr 100
    // gives 127 + 140 = 267, which wraps to -245, clamps to -128 and comes out as 0.
    const int32_t r = clamp8(sext9(y + ((359 * cr + 128) >> 8)));
    // Each product loses its low bits before the two are added, which rounds down: cb 1 gives -96,
    // cr 1 gives -184. The vectorised form masks at the same point, so both must change together.
    const int32_t g = clamp8(sext9(y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)));
    const int32_t b = clamp8(sext9(y + ((454 * cb + 128) >> 8)));
    return {r + 128, g + 128, b + 128};
}

// Rounds to the nearest step of 8; from 252 up that would give 32 and spill into the next field,
// hence the cap.
uint32_t to5(int32_t c) { return uint32_t(std::min((c + 4) >> 3, 31)); }

// The luminance block and the sample offsets of macroblock row y, half h (0 left, 1 right).
struct RowSource {
    const int16_t* y;
    const int16_t* cr;
    const int16_t* cb;
};
RowSource row_source(const int16_t (*blocks)[kMdecBlockSize], int row, int half)
{
    // Row 10, right half: luminance block 2 + 2 + 1 = 5 at offset 16, chrominance offset 5 * 8 + 4
    // = 44.
    const int luma = 2 + (row >= kBlockSide ? 2 : 0) + half;
    const int chroma = (row >> 1) * kBlockSide + half * (kBlockSide / 2);
    return {blocks[luma] + (row & (kBlockSide - 1)) * kBlockSide, blocks[0] + chroma, blocks[1] + chroma};
}

}  // namespace

// The first halfword is read before count is looked at, so *position must be below count on entry.
// Skipping leading end codes also takes the one left behind when coefficient 63 was coded, since
// the loop then stops without reading it.
bool mdec_rle_decode(int16_t* block, const uint8_t* q, const uint16_t* halfwords, uint32_t* position, uint32_t count)
{
    mdec_block_clear(block);
    uint32_t p = *position;
    uint32_t w = halfwords[p++];
    while (w == kMdecEndCode && p < count)
        w = halfwords[p++];
    const int32_t scale = int32_t(w >> kScaleShift);
    int32_t v = sext10(w);
    // A zero table entry selects plain scaling by 32. Otherwise 10 with q[0] 2 gives 320 - 8 =
    // 312, and -10 gives -312.
    const int32_t dc = q[0] == 0 ? v * 32 : v * q[0] * 16 + toward_zero(v);
    block[0] = int16_t(clamp_coefficient(dc));
    bool any_ac = false;
    int32_t k = 0;
    while (k != kLastCoefficient && p < count) {
        w = halfwords[p++];
        if (w == kMdecEndCode)
            break;
        k += int32_t(w >> kScaleShift) + 1;
        // A run past the last coefficient ends the block with its halfword consumed, before q or
        // the zigzag table is indexed beyond 63.
        if (k > kLastCoefficient)
            break;
        v = sext10(w);
        const int32_t m = q[k] * scale;
        const int32_t a = clamp_coefficient(m == 0 ? v * 32 : ((v * m) >> 3) * 16 + toward_zero(v));
        block[zigzag_to_linear[k]] = int16_t(a);
        any_ac |= a != 0;
    }
    *position = p;
    return any_ac;
}

// plan must have been prepared from the table in held, or blocks with and without AC coefficients
// would be transformed by different tables.
void decode_rle_block(int16_t* block, const uint8_t* q, const MdecIdctPlan& plan, const int16_t* held,
                      const uint16_t* halfwords, uint32_t* position, uint32_t count)
{
    if (mdec_rle_decode(block, q, halfwords, position, count))
        idct_block_sse2(block, plan);
    else
        idct_block_dc_only(block, held);
}

void idct_block_reference(int16_t* block, const int16_t* held)
{
    int16_t t[kBlockSide][kBlockSide];
    for (int r = 0; r < kBlockSide; ++r)
        for (int k = 0; k < kBlockSide; ++k) {
            int32_t sum = 0;
            for (int n = 0; n < kBlockSide; ++n)
                sum += held[k * kBlockSide + n] * block[r * kBlockSide + n];
            // Storing by [k][r] transposes the intermediate, so the second pass can again multiply
            // along rows.
            t[k][r] = int16_t((sum + kRound15) >> 15);
        }
    for (int c = 0; c < kBlockSide; ++c)
        for (int k = 0; k < kBlockSide; ++k) {
            int32_t sum = 0;
            for (int n = 0; n < kBlockSide; ++n)
                sum += held[k * kBlockSide + n] * t[c][n];
            block[c * kBlockSide + k] = int16_t(clamp8(sext9((sum + kRound15) >> 15)));
        }
}

void idct_block_dc_only(int16_t* block, const int16_t* held)
{
    // Only column 0 of the intermediate can be non-zero, so each sample is one product. With table
    // entries of 16384, a DC of 100 gives 50, then 25.
    const int32_t dc = block[0];
    int16_t t0[kBlockSide];
    for (int k = 0; k < kBlockSide; ++k)
        t0[k] = int16_t((dc * held[k * kBlockSide] + kRound15) >> 15);
    for (int c = 0; c < kBlockSide; ++c)
        for (int k = 0; k < kBlockSide; ++k)
            block[c * kBlockSide + k] = int16_t(clamp8(sext9((t0[c] * held[k * kBlockSide] + kRound15) >> 15)));
}

void emit_rgb_pixel(int32_t y, int32_t cr, int32_t cb, bool signed_out, uint8_t* out)
{
    const Rgb c = rgb_components(y, cr, cb);
    const uint8_t flip = signed_out ? 0x80 : 0;
    // Flipping the top bit takes the 128 offset off again: 200 becomes 72.
    out[0] = uint8_t(c.r) ^ flip;
    out[1] = uint8_t(c.g) ^ flip;
    out[2] = uint8_t(c.b) ^ flip;
}

uint16_t emit_rgb15_pixel(int32_t y, int32_t cr, int32_t cb, bool bit15, bool signed_out)
{
    const Rgb c = rgb_components(y, cr, cb);
    uint32_t pixel = to5(c.r) | (to5(c.g) << 5) | (to5(c.b) << 10);
    if (bit15)
        pixel ^= 0x8000;
    // Flips the top bit of each five-bit field: bits 4, 9 and 14.
    if (signed_out)
        pixel ^= 0x4210;
    return uint16_t(pixel);
}

void mdec_convert_macroblock15(const int16_t (*blocks)[kMdecBlockSize], bool bit15, bool signed_out, uint8_t* out)
{
    for (int row = 0; row < 2 * kBlockSide; ++row)
        for (int half = 0; half < 2; ++half) {
            const RowSource s = row_source(blocks, row, half);
            for (int x = 0; x < kBlockSide; ++x) {
                const uint16_t pixel = emit_rgb15_pixel(s.y[x], s.cr[x >> 1], s.cb[x >> 1], bit15, signed_out);
                out[0] = uint8_t(pixel);
                out[1] = uint8_t(pixel >> 8);
                out += 2;
            }
        }
}

void mdec_convert_mono_reference(const int16_t* block, bool signed_out, uint8_t* out)
{
    for (int i = 0; i < kMdecBlockSize; ++i)
        out[i] = signed_out ? uint8_t(block[i]) : uint8_t(block[i] ^ 0x80);
}
