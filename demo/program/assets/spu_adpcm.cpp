/*
 * Compresses 16-bit samples by exhaustive search: each block is encoded with all 65 pairs of
 * filter and shift, and the pair with the least squared error is kept. Every trial also decodes
 * what it encodes, so the error and the prediction history come from decoded values, as a player
 * would have them. The winner's history starts the next block, which is why blocks must be encoded
 * in order.
 */
#include "demo/program/assets/spu_adpcm.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "demo/program/assets/demo_assets.h"

namespace demo_assets {
namespace {

inline constexpr int kFilters = 5;
inline constexpr int kShiftMax = 12;
// The decoder's prediction weights, in 64ths of the last and the one before.
inline constexpr int32_t kWeightOld[kFilters] = {0, 60, 115, 98, 122};
inline constexpr int32_t kWeightOlder[kFilters] = {0, 0, -52, -55, -60};
inline constexpr int32_t kNibbleMin = -8;
inline constexpr int32_t kNibbleMax = 7;

// The last two decoded samples, not source samples. Both start at zero for the first block.
struct History {
    int32_t old = 0;
    int32_t older = 0;
};

int32_t predict(const History& h, int filter)
{
    // Adding 32, half of 64, rounds the result. With filter 2, old = 100 and older = 50 this is
    // (11500 - 2600 + 32) >> 6 = 139.
    return (h.old * kWeightOld[filter] + h.older * kWeightOlder[filter] + 32) >> 6;
}

int32_t decode(int32_t nibble, int shift, int32_t prediction)
{
    return clamp16(((nibble << 12) >> shift) + prediction);
}

// Encodes one block with one filter and shift; answers the squared error and the history after it.
int64_t encode_block(const int16_t* src, int filter, int shift, History* h, uint8_t* nibbles)
{
    int64_t error = 0;
    for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i) {
        const int32_t prediction = predict(*h, filter);
        const int32_t residual = int32_t(src[i]) - prediction;
        // Round to the nearest step of 2^(12 - shift).
        const int32_t step_shift = 12 - shift;
        // With shift 8 the step is 16: a residual of 100 gives (100 + 8) >> 4 = 6, which decodes
        // to 96. Shift 12 has a step of 1 and needs no rounding term; the test avoids a shift by
        // -1.
        int32_t nibble = (residual + (step_shift > 0 ? (1 << (step_shift - 1)) : 0)) >> step_shift;
        // A residual too large for the step saturates here. The resulting error counts against
        // this shift, so a coarser one can win.
        if (nibble < kNibbleMin)
            nibble = kNibbleMin;
        if (nibble > kNibbleMax)
            nibble = kNibbleMax;
        const int32_t value = decode(nibble, shift, prediction);
        const int64_t diff = int64_t(value) - src[i];
        error += diff * diff;
        nibbles[i] = uint8_t(nibble & 0xF);
        h->older = h->old;
        h->old = value;
    }
    return error;
}

}  // namespace

std::vector<uint8_t> spu_adpcm_encode(const std::vector<int16_t>& samples, uint8_t last_flags)
{
    // Rounds up to whole blocks: 30 samples make 2 blocks, the second padded with 26 zeros. No
    // samples make no blocks and an empty result.
    const size_t blocks = (samples.size() + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples;
    std::vector<int16_t> padded(samples);
    padded.resize(blocks * kAdpcmBlockSamples, 0);
    std::vector<uint8_t> out(blocks * kAdpcmBlockBytes, 0);
    History history;
    for (size_t b = 0; b < blocks; ++b) {
        const int16_t* src = padded.data() + b * kAdpcmBlockSamples;
        int64_t best_error = std::numeric_limits<int64_t>::max();
        int best_filter = 0, best_shift = 0;
        History best_history;
        uint8_t best_nibbles[kAdpcmBlockSamples] = {};
        for (int filter = 0; filter < kFilters; ++filter) {
            for (int shift = 0; shift <= kShiftMax; ++shift) {
                // A copy, so that every trial starts from the state the previous block really
                // left.
                History h = history;
                uint8_t nibbles[kAdpcmBlockSamples];
                const int64_t error = encode_block(src, filter, shift, &h, nibbles);
                // The strict comparison keeps the earliest pair on a tie.
                if (error < best_error) {
                    best_error = error;
                    best_filter = filter;
                    best_shift = shift;
                    best_history = h;
                    for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i)
                        best_nibbles[i] = nibbles[i];
                }
            }
        }
        history = best_history;
        uint8_t* block = out.data() + b * kAdpcmBlockBytes;
        block[0] = uint8_t(best_filter << 4 | best_shift);
        block[1] = b + 1 == blocks ? last_flags : 0;
        // The earlier sample of each pair goes in the low nibble; the 28 nibbles fill bytes 2 to
        // 15.
        for (uint32_t i = 0; i < kAdpcmBlockSamples; i += 2)
            block[2 + i / 2] = uint8_t(best_nibbles[i] | best_nibbles[i + 1] << 4);
    }
    if ((last_flags & kAdpcmFlagRepeat) && !out.empty())
        out[1] |= kAdpcmFlagLoopStart;
    return out;
}

}  // namespace demo_assets
