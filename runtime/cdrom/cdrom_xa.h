// XA-ADPCM sound groups into 16-bit stereo frames, the resampling to the SPU's 44,100 Hz CD input
// and the CD volume matrix. Plain functions over caller buffers; the stream state lives in the
// drive's audio side.
#pragma once

#include <cstdint>

inline constexpr int kXaGroups = 18;
inline constexpr int kXaGroupBytes = 128;
inline constexpr int kXaAudioBytes = kXaGroups * kXaGroupBytes;  // 2,304, from raw offset 24
inline constexpr int kXaParamOffset = 4;                          // eight parameter bytes
inline constexpr int kXaDataOffset = 16;                          // 28 words of sample nibbles
inline constexpr int kXaUnits = 8;
inline constexpr int kXaUnitSamples = 28;
inline constexpr int kXaWordBytes = 4;
inline constexpr int kXaStereoFrames = kXaGroups * kXaUnits / 2 * kXaUnitSamples;  // 2,016
inline constexpr int kXaMonoFrames = kXaGroups * kXaUnits * kXaUnitSamples;        // 4,032
inline constexpr int kXaMaxRange = 12;
inline constexpr int kCdOutputRate = 44100;
inline constexpr int kXaRateHigh = 37800;
inline constexpr int kXaRateLow = 18900;
inline constexpr int kXaMaxOutFrames = 9408;

// The standard XA-ADPCM prediction filters, in 1/64 steps.
inline constexpr int32_t kXaFilterK0[4] = {0, 60, 115, 98};
inline constexpr int32_t kXaFilterK1[4] = {0, 0, -52, -55};

// ADPCM history of one channel: the last and the second-last decoded sample.
enum { kXaOld, kXaOlder, kXaHistory };

// Decodes the 18 groups at `audio`; returns the frame count (2,016 stereo, 4,032 mono). Mono samples
// become frames with the same value left and right, and both histories end as the mono history.
int xa_decode_groups(const uint8_t* audio, bool stereo, int32_t hist_l[kXaHistory], int32_t hist_r[kXaHistory],
                     int16_t (*out)[2]);

// Linear resampling of `count` frames at `rate` to 44,100 Hz, with no look-ahead past the last
// input frame; at most kXaMaxOutFrames frames. Returns the output count.
int xa_resample(const int16_t (*in)[2], int count, int32_t rate, int16_t (*out)[2]);

// The CD volume matrix (LL, LR, RL, RR; 0x80 unity) applied in place.
void cd_apply_volume(const uint8_t vol[4], int16_t (*frames)[2], int count);
