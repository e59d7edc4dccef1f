// The start-up check of the vectorised kernels against the plain formulas: 512 transformed blocks
// (eight with a DC alone, the rest with 64 random coefficients) under a fixed scale pattern, and 320
// eight-pixel colour conversions (the last 64 signed). It leaves the decoder with both quantisation
// tables at 1, a zero scale table and 15-bit unsigned output.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "runtime/mdec/mdec_kernels.h"
#include "runtime/mdec/mdec_selftest.h"
#include "runtime/mdec/mdec_state.h"

namespace {

// Runs the vectorised transform, the DC shortcut and the 24-bit row conversion beside their plain
// counterparts on the same generated input and compares the results byte for byte. The transform
// check fills the decoder's own scale table and prepares a plan from it, while the colour check
// passes its samples and sign flag as arguments. Because live decoder state is overwritten, the
// check has to run before that state matters. The seeds are fixed, so a failure repeats.
inline constexpr int kSide = 8;
inline constexpr int kScalePatternLength = 9;
// No entry exceeds 1024 in size, so eight products with 16-bit coefficients stay within 2^28 and,
// after the shift by 15, within 8192, which fits the 16-bit intermediate.
inline constexpr int16_t kScalePattern[kScalePatternLength] = {-1024, -768, -512, -256, 0, 256, 512, 768, 1024};
inline constexpr uint32_t kTransformSeed = 0xC0FFEE;
inline constexpr uint32_t kColourSeed = 0xBADC0DEE;
inline constexpr int kTransformBlocks = 512;
inline constexpr int kDcOnlyBlocks = 8;
inline constexpr int32_t kDcStep = 100;
inline constexpr int kUnsignedColourSteps = 256;
inline constexpr int kSignedColourSteps = 64;
inline constexpr uint32_t kSampleRange = 255;

struct Lcg {
    uint32_t x;
    uint32_t next()
    {
        x = x * 1664525u + 1013904223u;
        return x;
    }
    // Gives -128..126, as the remainder is at most 254.
    int16_t sample() { return int16_t(int32_t(next() % kSampleRange) - 128); }
};

bool transforms_agree()
{
    // Each row is the pattern moved along by one. Adding the length keeps the index from going
    // negative: k 1, n 0 gives -1, which becomes 8 and picks 1024.
    for (int k = 0; k < kSide; ++k)
        for (int n = 0; n < kSide; ++n)
            mdec.scale_table[k * kSide + n] = kScalePattern[((n - k) % kScalePatternLength + kScalePatternLength) %
                                                            kScalePatternLength];
    MdecIdctPlan plan;
    mdec_idct_prepare(mdec.scale_table, &plan);
    Lcg lcg{kTransformSeed};
    for (int b = 0; b < kTransformBlocks; ++b) {
        alignas(16) int16_t fast[kMdecBlockSize];
        for (int i = 0; i < kMdecBlockSize; ++i) {
            // Drawn for the DC-only blocks too, so the sequence advances by 64 per block whatever
            // its kind.
            const uint32_t x = lcg.next();
            fast[i] = b < kDcOnlyBlocks ? int16_t(i == 0 ? b * kDcStep : 0) : int16_t(int32_t(x >> 16) - 0x8000);
        }
        int16_t reference[kMdecBlockSize];
        // Copied before either transform runs, since both work in place.
        std::memcpy(reference, fast, sizeof fast);
        if (std::any_of(fast + 1, fast + kMdecBlockSize, [](int16_t c) { return c != 0; }))
            idct_block_sse2(fast, plan);
        else
            idct_block_dc_only(fast, mdec.scale_table);
        idct_block_reference(reference, mdec.scale_table);
        if (std::memcmp(fast, reference, sizeof fast) != 0)
            return false;
    }
    return true;
}

// lcg comes by reference, so the signed run goes on where the unsigned one stopped.
bool colours_agree(Lcg& lcg, int steps, bool signed_out)
{
    for (int s = 0; s < steps; ++s) {
        int16_t y[kSide], cr[kSide / 2], cb[kSide / 2];
        for (int16_t& v : y)
            v = lcg.sample();
        for (int i = 0; i < kSide / 2; ++i) {
            cb[i] = lcg.sample();
            cr[i] = lcg.sample();
        }
        uint8_t fast[3 * kSide], reference[3 * kSide];
        mdec_encode_row24_sse2(y, cr, cb, signed_out, fast);
        for (int x = 0; x < kSide; ++x)
            emit_rgb_pixel(y[x], cr[x / 2], cb[x / 2], signed_out, reference + 3 * x);
        if (std::memcmp(fast, reference, sizeof fast) != 0)
            return false;
    }
    return true;
}

}  // namespace

bool mdec_kernel_selftest()
{
    std::fill(std::begin(mdec.quant_luma), std::end(mdec.quant_luma), uint8_t(1));
    std::fill(std::begin(mdec.quant_chroma), std::end(mdec.quant_chroma), uint8_t(1));
    mdec.output_depth = kMdecDepth15;
    mdec.current_block = kMdecCurrentBlockIdle;
    bool ok = transforms_agree();
    std::fill(std::begin(mdec.scale_table), std::end(mdec.scale_table), int16_t(0));
    mdec.output_depth = kMdecDepth24;
    Lcg lcg{kColourSeed};
    // A failure skips the later comparisons but not the assignments, so the decoder is left the
    // same either way.
    ok = ok && colours_agree(lcg, kUnsignedColourSteps, false);
    ok = ok && colours_agree(lcg, kSignedColourSteps, true);
    mdec.output_signed = 0;
    mdec.output_depth = kMdecDepth15;
    return ok;
}
