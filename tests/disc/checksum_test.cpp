/*
 * Checks the CRC-32, CRC-16 and SHA-256 routines against standard values and against slower or
 * differently split runs over the same bytes. The bitwise CRC functions here serve as references
 * for the faster library paths, and pattern() supplies repeatable input. The update functions
 * carry a raw running state from call to call, which the chaining tests depend on, while the
 * compute functions do the whole job in one call. The last test compares the two SHA-256 block
 * functions directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/crc16.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/sha256.h"
#include "runtime/disc/sha256_internal.h"

namespace {

// Reference CRC-32, low bit first. The register starts as all ones and is inverted at the end, so
// an empty input gives 0.
uint32_t crc32_bitwise(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Eight shifts use up one byte; the polynomial is XORed in when the bit shifted out is 1.
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Bytes run 11, 48, 85 and so on modulo 256. As 37 is odd, 256 neighbouring bytes all differ, so a
// byte read from the wrong place within that distance shows up.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 37 + 11);
    return v;
}

std::string hex(const uint8_t* d, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // High half first, to match the usual way of writing digests.
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

TEST(Crc32, StandardCheckValueAndEmptyInput)
{
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
    // An update of no bytes must hand back the state as it was, without the final inversion.
    EXPECT_EQ(crc32_update(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// Short lengths and those around the 64-byte fold, its 16-byte lanes and the 256-byte wide fold
// (one and two steps of it and what the narrower folds finish), at every alignment.
TEST(Crc32, SlicedPathMatchesBitwiseForEveryShortLengthAndOffset)
{
    // The largest offset and length need 15 + 600 = 615 bytes, so the reads stay inside the
    // buffer.
    const auto data = pattern(616);
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t len = 0; len <= 600; ++len)
            EXPECT_EQ(crc32_compute(data.data() + offset, len), crc32_bitwise(data.data() + offset, len))
                << "offset " << offset << " length " << len;
}

TEST(Crc32, ChainedUpdatesEqualOneCallAtEverySplit)
{
    const auto data = pattern(300);
    const uint32_t whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    // The splits at 0 and 300 make one of the two calls empty.
    for (size_t split = 0; split <= data.size(); ++split) {
        uint32_t crc = crc32_update(0xFFFFFFFFu, data.data(), split);
        crc = crc32_update(crc, data.data() + split, data.size() - split);
        ASSERT_EQ(crc, whole) << "split " << split;
    }
}

// A buffer the size of guest RAM plus a tail: the folded CRC is the bitwise one, alone and chained
// with a short part.
TEST(Crc32, FoldedPathMatchesBitwiseOnALongBufferAndWhenChained)
{
    const auto big = pattern((2u << 20) + 37);
    const uint32_t whole = crc32_bitwise(big.data(), big.size());
    EXPECT_EQ(crc32_compute(big.data(), big.size()), whole);
    // Puts the long part at odd and even starts, and the last split leaves a tail of just 70
    // bytes.
    for (size_t split : {size_t(1), size_t(63), size_t(64), size_t(1000), big.size() - 70}) {
        const uint32_t crc = crc32_update(crc32_update(0xFFFFFFFFu, big.data(), split), big.data() + split, big.size() - split);
        // The chained state is still raw, whereas crc32_bitwise() has inverted its result, so it
        // is inverted here before comparing.
        EXPECT_EQ(~crc, whole) << "split " << split;
    }
}

// Reference CRC-16, high bit first: each byte enters the upper half of the register. The start
// value is the caller's and nothing is inverted at the end, so one function serves every variant
// that differs only in its start.
uint16_t crc16_bitwise(uint16_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

TEST(Crc16, CheckValuesAndSlicedPathMatchBitwise)
{
    EXPECT_EQ(crc16_ccitt_update(kCrc16CcittInitial, "123456789", 9), 0x29B1);  // CRC-16/CCITT-FALSE
    EXPECT_EQ(crc16_ccitt_update(0, "123456789", 9), 0x31C3);                   // CRC-16/XMODEM
    const auto data = pattern(64);
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t len = 0; len <= 24; ++len)
            EXPECT_EQ(crc16_ccitt_update(0xBEEF, data.data() + offset, len),
                      crc16_bitwise(0xBEEF, data.data() + offset, len))
                << "offset " << offset << " length " << len;
}

struct ShaVector {
    size_t length;
    const char* digest;
};

// Digests of the message made of `length` bytes 'a' (standard values for 0 and the
// one-block/two-block padding boundaries).
const ShaVector kShaA[] = {
    {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {1, "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
};

// Padding adds one marker byte and an eight-byte length. 55 bytes make 55 + 9 = 64, exactly one
// block; 56 make 65 and spill into a second.
TEST(Sha256, StandardVectorsAtPaddingBoundaries)
{
    for (const auto& v : kShaA) {
        const std::string msg(v.length, 'a');
        uint8_t out[kPsxSha256DigestSize];
        psx_sha256_compute(msg.data(), msg.size(), out);
        EXPECT_EQ(hex(out, sizeof out), v.digest) << "length " << v.length;
    }
    uint8_t out[kPsxSha256DigestSize];
    psx_sha256_compute("abc", 3, out);
    EXPECT_EQ(hex(out, sizeof out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    psx_sha256_compute(two, 56, out);
    EXPECT_EQ(hex(out, sizeof out), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, SplitUpdatesEqualOneShot)
{
    const auto data = pattern(200);
    uint8_t whole[kPsxSha256DigestSize];
    psx_sha256_compute(data.data(), data.size(), whole);
    for (size_t a = 0; a <= data.size(); a += 7)
        for (size_t b = a; b <= data.size(); b += 13) {
            PsxSha256Ctx ctx;
            psx_sha256_init(&ctx);
            psx_sha256_update(&ctx, data.data(), a);
            psx_sha256_update(&ctx, data.data() + a, b - a);
            psx_sha256_update(&ctx, data.data() + b, data.size() - b);
            uint8_t out[kPsxSha256DigestSize];
            psx_sha256_final(&ctx, out);
            ASSERT_EQ(hex(out, sizeof out), hex(whole, sizeof whole)) << a << "," << b;
        }
}

TEST(Sha256, HardwareAndScalarCompressionAgree)
{
    // Must come before the call to sha256_compress_hw, which needs instructions this CPU may lack.
    if (!sha256_hw_available())
        GTEST_SKIP() << "this CPU has no SHA extensions; only the scalar form runs here";
    uint8_t block[kPsxSha256BlockSize];
    uint32_t a[8], b[8];
    for (int trial = 0; trial < 64; ++trial) {
        for (size_t i = 0; i < sizeof block; ++i)
            block[i] = uint8_t(i * (trial + 3) + trial * 17);
        // Both functions start from the same eight words and rewrite their own copy in place; the
        // products wrap modulo 2^32.
        for (int i = 0; i < 8; ++i)
            a[i] = b[i] = 0x9E3779B9u * uint32_t(i + 1 + trial);
        sha256_compress_scalar(a, block);
        sha256_compress_hw(b, block);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "trial " << trial;
    }
}

}  // namespace
