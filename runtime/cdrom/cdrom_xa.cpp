// XA-ADPCM decoding, resampling and the CD volume matrix.
#include "runtime/cdrom/cdrom_xa.h"

#include <algorithm>

namespace {

constexpr int32_t kSampleMin = -32768;
constexpr int32_t kSampleMax = 32767;
constexpr int kFilterShift = 6;
constexpr int32_t kFilterRound = 32;
constexpr int kNibbleBits = 4;
constexpr uint8_t kRangeMask = 0x0F;
constexpr int kFilterBitsShift = 4;
constexpr uint8_t kFilterMask = 0x03;
constexpr uint8_t kVolumeUnity = 0x80;
constexpr int kVolumeShift = 7;

int32_t clamp16(int32_t v) { return std::clamp(v, kSampleMin, kSampleMax); }

// One unit of 28 samples: parameter byte 4 + unit, the low nibbles (even unit) or high nibbles (odd
// unit) of bytes 16 + unit / 2 + 4i. Writes samples to out[0], out[stride], ...
void decode_unit(const uint8_t* group, int unit, int32_t hist[kXaHistory], int16_t* out, int stride)
{
    const uint8_t param = group[kXaParamOffset + unit];
    const int range = param & kRangeMask;
    // Range 12 leaves a nibble as it is, while range 0 shifts it by 12 and takes -8 to -32768.
    // Ranges 13 to 15 fall back to shift 0, so the shift is never negative.
    const int shift = range <= kXaMaxRange ? kXaMaxRange - range : 0;
    const int filter = (param >> kFilterBitsShift) & kFilterMask;
    const int32_t k0 = kXaFilterK0[filter];
    const int32_t k1 = kXaFilterK1[filter];
    const int nibble_shift = (unit & 1) * kNibbleBits;
    for (int i = 0; i < kXaUnitSamples; ++i) {
        // Unit 5 at i = 2 takes the high nibble of byte 16 + 2 + 8 = 26.
        const uint8_t byte = group[kXaDataOffset + unit / 2 + kXaWordBytes * i];
        // Sign-extend the nibble by placing it in the top of a 16-bit value.
        const int32_t nibble = int32_t(int16_t(uint16_t(((byte >> nibble_shift) & 0x0F) << 12))) >> 12;
        // The added 32 rounds to nearest: filter 1 after a sample of 100 gives 6032 >> 6 = 94, not
        // 93.
        const int32_t predicted = (hist[kXaOld] * k0 + hist[kXaOlder] * k1 + kFilterRound) >> kFilterShift;
        const int32_t sample = clamp16(nibble * (1 << shift) + predicted);
        // Move the last sample down before overwriting it. The history holds clamped samples, so
        // prediction follows what was output.
        hist[kXaOlder] = hist[kXaOld];
        hist[kXaOld] = sample;
        out[i * stride] = int16_t(sample);
    }
}

}  // namespace

// Stereo pairs an even unit (left) with the next odd one (right) over the same 28 frames; mono
// plays the eight units one after another. The caller keeps the histories between calls, since
// each unit continues from the one before.
int xa_decode_groups(const uint8_t* audio, bool stereo, int32_t hist_l[kXaHistory], int32_t hist_r[kXaHistory],
                     int16_t (*out)[2])
{
    int frames = 0;
    for (int g = 0; g < kXaGroups; ++g) {
        const uint8_t* group = audio + g * kXaGroupBytes;
        if (stereo) {
            for (int pair = 0; pair < kXaUnits / 2; ++pair) {
                decode_unit(group, 2 * pair, hist_l, &out[frames][0], 2);
                decode_unit(group, 2 * pair + 1, hist_r, &out[frames][1], 2);
                frames += kXaUnitSamples;
            }
            continue;
        }
        for (int unit = 0; unit < kXaUnits; ++unit) {
            decode_unit(group, unit, hist_l, &out[frames][0], 2);
            for (int i = 0; i < kXaUnitSamples; ++i)
                out[frames + i][1] = out[frames + i][0];
            frames += kXaUnitSamples;
        }
    }
    // Mono leaves hist_r alone until here, so a later stereo call predicts both channels from the
    // mono samples.
    if (!stereo)
        std::copy(hist_l, hist_l + kXaHistory, hist_r);
    return frames;
}

// u is the position between frames j and j + 1 in 1/44100 steps, restarting at 0 on each call. At
// 37,800 Hz, inputs 0 and 700 give 0, then 700 * 37800 / 44100 = 600.
int xa_resample(const int16_t (*in)[2], int count, int32_t rate, int16_t (*out)[2])
{
    int produced = 0;
    int j = 0;
    int32_t u = 0;
    while (j < count && produced < kXaMaxOutFrames) {
        const int next = j + 1 < count ? j + 1 : j;
        for (int c = 0; c < 2; ++c) {
            const int64_t a = in[j][c];
            // The difference can reach 65,535, and its product with u would overflow 32 bits.
            const int64_t step = (int64_t(in[next][c]) - a) * u / kCdOutputRate;
            out[produced][c] = int16_t(a + step);
        }
        ++produced;
        u += rate;
        // One subtraction suffices only while rate does not exceed kCdOutputRate.
        if (u >= kCdOutputRate) {
            u -= kCdOutputRate;
            ++j;
        }
    }
    return produced;
}

void cd_apply_volume(const uint8_t vol[4], int16_t (*frames)[2], int count)
{
    const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
    if (ll == kVolumeUnity && rr == kVolumeUnity && lr == 0 && rl == 0)
        return;
    // Both inputs are read before either is written, because each output mixes the two.
    for (int i = 0; i < count; ++i) {
        const int32_t l = frames[i][0];
        const int32_t r = frames[i][1];
        frames[i][0] = int16_t(clamp16(((l * ll) >> kVolumeShift) + ((r * rl) >> kVolumeShift)));
        frames[i][1] = int16_t(clamp16(((l * lr) >> kVolumeShift) + ((r * rr) >> kVolumeShift)));
    }
}
