// An SPU ADPCM encoder: 16-bit mono samples into 16-byte blocks of 28 four-bit samples, each block
// taking the filter and shift whose decoded result lies closest to the source.
#pragma once

#include <cstdint>
#include <vector>

namespace demo_assets {

inline constexpr uint32_t kAdpcmBlockSamples = 28;
inline constexpr uint32_t kAdpcmBlockBytes = 16;
// Flags of a block's second byte.
inline constexpr uint8_t kAdpcmFlagEnd = 0x01;
inline constexpr uint8_t kAdpcmFlagRepeat = 0x02;
inline constexpr uint8_t kAdpcmFlagLoopStart = 0x04;

// Encodes the samples (padded with silence to whole blocks); the last block carries `last_flags`,
// the first kAdpcmFlagLoopStart when the sound loops.
std::vector<uint8_t> spu_adpcm_encode(const std::vector<int16_t>& samples, uint8_t last_flags);

}  // namespace demo_assets
