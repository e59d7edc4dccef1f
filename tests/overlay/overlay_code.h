// The overlay code of the tests that compile captured code into shards: two small functions, as
// words to place in RAM.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/byte_io.h"

namespace overlay_code {

// v0 = a0 + (a0 - 1) + ... + 1, stored at a1, v1 = v0 + 1.
inline const std::vector<uint32_t> kSum = {
    0x00001021,  // addu  v0, zero, zero
    0x18800005,  // blez  a0, done
    0x00000000,
    0x00441021,  // loop: addu v0, v0, a0
    0x2484FFFF,  // addiu a0, a0, -1
    0x1C80FFFD,  // bgtz  a0, loop
    0x00000000,
    0xACA20000,  // done: sw v0, 0(a1)
    0x8CA30000,  // lw    v1, 0(a1)
    0x03E00008,  // jr    ra
    0x24630001,  // addiu v1, v1, 1
};
// v0 = a0 * a1 + 7, and a data word after the code that never runs.
inline const std::vector<uint32_t> kMul = {
    0x00850018,  // mult  a0, a1
    0x00001012,  // mflo  v0
    0x03E00008,  // jr    ra
    0x24420007,  // addiu v0, v0, 7
    0x4C000000,  // data
};
// Where kMul follows kSum.
inline constexpr uint32_t kMulOffset = 0x40;

// The file the disc programs load: kSum at +0, kMul at kMulOffset, as little-endian bytes.
inline std::vector<uint8_t> file_bytes()
{
    std::vector<uint32_t> words = kSum;
    words.resize(kMulOffset / 4, 0);
    words.insert(words.end(), kMul.begin(), kMul.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        platform::le_put_u32(bytes.data() + 4 * i, words[i]);
    return bytes;
}

}  // namespace overlay_code
