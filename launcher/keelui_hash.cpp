/*
 * Computes whole-buffer digests and builds the bytes of a blank memory card. CRC-32 and SHA-256
 * are handed to the runtime's disc code, while SHA-1 is worked out here: full blocks are folded
 * into a five-word state, then a padded tail, and the state is written out big-endian. The card
 * image is built in memory, frame by frame with checksums, before the atomic writer sees it.
 */
#include "launcher/keelui_hash.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"

namespace {

constexpr size_t kShaBlock = 64;
constexpr size_t kShaLengthField = 8;
constexpr uint8_t kShaPadMarker = 0x80;

// n must lie in 1 to 31: with n = 0 the right shift would be by 32, which is undefined for a
// 32-bit value. The callers use 1, 5 and 30.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Updates h in place, so blocks must be passed in message order with the same state carried
// between calls.
void sha1_block(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = be32(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Card layout: frame 0 the header, 1..15 the directory, 16..35 the broken-sector list, 63 a copy
// of the header; the data blocks stay erased (0xFF).
constexpr size_t kFrame = 128;
constexpr int kDirectoryFrames = 15;
constexpr int kBrokenFirst = 16, kBrokenLast = 35, kLastFrame = 63;
constexpr uint8_t kFreeBlock = 0xA0;
constexpr uint8_t kErased = 0xFF;
constexpr size_t kBlockBytes = 8192;

// XORs the first 127 bytes into the last one, so it must follow the frame's final edit. The header
// gives 0x4D ^ 0x43 = 0x0E; a directory frame gives 0xA0, its two 0xFF bytes cancelling.
void seal_frame(uint8_t* frame)
{
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < kFrame; ++i)
        x ^= frame[i];
    frame[kFrame - 1] = x;
}

}  // namespace

// An empty input gives 0 without touching data.
uint32_t keelui_crc32_compute(const void* data, size_t size) { return size == 0 ? 0 : crc32_compute(data, size); }

uint8_t* keelui_sha256_compute(const void* data, size_t size, uint8_t out[32])
{
    psx_sha256_compute(data, size, out);
    return out;
}

void keelui_sha1_compute(const void* data, size_t size, uint8_t out[20])
{
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    for (; left >= kShaBlock; left -= kShaBlock, p += kShaBlock)
        sha1_block(h, p);
    uint8_t tail[2 * kShaBlock] = {};
    if (left)
        std::memcpy(tail, p, left);
    tail[left] = kShaPadMarker;
    // The marker and the 8-byte length must fit behind the leftover bytes: 55 left makes exactly
    // 64 and one block, 56 left makes 65 and needs a second.
    const size_t tail_size = left + 1 + kShaLengthField > kShaBlock ? 2 * kShaBlock : kShaBlock;
    const uint64_t bits = uint64_t(size) * 8;
    // Writes the bit count backwards from the end, which makes it big-endian: a 3-byte message
    // ends in 0x18.
    for (size_t i = 0; i < kShaLengthField; ++i)
        tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t off = 0; off < tail_size; off += kShaBlock)
        sha1_block(h, tail + off);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = uint8_t(h[i] >> (24 - 8 * j));
}

void keelui_sha1_hex(const uint8_t digest[20], char out[41])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
    out[40] = '\0';
}

void keelui_memcard_blank_image(uint8_t* image)
{
    std::memset(image, kErased, kBlankCardBytes);
    // The first block holds exactly 64 frames of 128 bytes. Frames 36 to 62 are not written again
    // and stay zero.
    std::memset(image, 0, kBlockBytes);
    image[0] = 'M';
    image[1] = 'C';
    seal_frame(image);
    for (int f = 1; f <= kDirectoryFrames; ++f) {
        uint8_t* frame = image + f * kFrame;
        frame[0] = kFreeBlock;
        frame[8] = frame[9] = kErased;
        seal_frame(frame);
    }
    for (int f = kBrokenFirst; f <= kBrokenLast; ++f) {
        uint8_t* frame = image + f * kFrame;
        std::memset(frame, kErased, 4);
        frame[8] = frame[9] = kErased;
        seal_frame(frame);
    }
    // Copied after sealing, so the duplicate carries a valid checksum too.
    std::memcpy(image + kLastFrame * kFrame, image, kFrame);
}

int keelui_memcard_format_file(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    std::vector<uint8_t> image(kBlankCardBytes);
    keelui_memcard_blank_image(image.data());
    std::string error;
    return platform::write_file_atomic(path, image.data(), image.size(), &error) ? 0 : -1;
}
