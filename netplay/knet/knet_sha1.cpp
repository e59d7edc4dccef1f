/*
 * Computes a SHA-1 digest in one call over data that is wholly in memory. Full 64-byte blocks are
 * hashed straight from the caller's buffer; the remainder is copied to a local tail, padded there
 * and hashed as one or two more blocks. The running state is a local array, so calls share
 * nothing.
 */
#include "netplay/knet/knet_sha1.h"

#include <cstring>

namespace {

inline constexpr size_t kBlock = 64;
inline constexpr size_t kLengthBytes = 8;
inline constexpr uint8_t kPadByte = 0x80;
inline constexpr uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
inline constexpr uint32_t kRound[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// n must lie in 1..31, because a shift by 32 is undefined when n is 0.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// One 64-byte block into the state.
void sha1_process(uint32_t state[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f;
        if (i < 20)
            f = (b & c) | (~b & d);
        else if (i < 40 || i >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        const uint32_t t = rotl(a, 5) + f + e + kRound[i / 20] + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

void knet_sha1(const void* data, size_t length, uint8_t out[KNET_SHA1_BYTES])
{
    uint32_t state[5];
    std::memcpy(state, kInitial, sizeof state);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = length;
    for (; left >= kBlock; left -= kBlock, p += kBlock)
        sha1_process(state, p);
    uint8_t tail[2 * kBlock] = {};
    if (left != 0)
        std::memcpy(tail, p, left);
    tail[left] = kPadByte;
    // The pad byte and the 8-byte length must fit behind the leftover bytes: 55 left makes 64 and
    // one block, 56 left makes 65 and needs a second.
    const size_t tail_blocks = left + 1 + kLengthBytes <= kBlock ? 1 : 2;
    const uint64_t bits = uint64_t(length) * 8;
    // The length in bits is stored big-endian at the very end; the zeroed tail already supplies
    // the padding before it.
    for (size_t i = 0; i < kLengthBytes; ++i)
        tail[tail_blocks * kBlock - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < tail_blocks; ++b)
        sha1_process(state, tail + b * kBlock);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = uint8_t(state[i] >> (24 - 8 * k));
}
