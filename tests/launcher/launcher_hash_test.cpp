// The launcher's hashes against the standards' vectors, across the one- and two-block padding edge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/keelui_hash.h"

namespace {

// Goes through both the binary digest and its text form: 20 bytes become 40 hex digits, and the
// terminator makes 41.
std::string sha1_hex(const std::string& s)
{
    uint8_t d[20];
    char hex[41];
    keelui_sha1_compute(s.data(), s.size(), d);
    keelui_sha1_hex(d, hex);
    return hex;
}

TEST(LauncherHash, Sha1Vectors)
{
    // Padding needs one marker byte and eight length bytes. 55 + 9 = 64 just fills a block, while
    // 56 bytes spill into a second one.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},  // one final block
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",           // 56 bytes: two
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(LauncherHash, Crc32AndSha256Vectors)
{
    EXPECT_EQ(keelui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(keelui_crc32_compute("", 0), 0u);
    uint8_t d[32];
    // The function returns the buffer it was given. The checks after it compare the first four
    // bytes and the last one.
    EXPECT_EQ(keelui_sha256_compute("abc", 3, d), d);
    const uint8_t want[4] = {0xba, 0x78, 0x16, 0xbf};
    EXPECT_EQ(std::memcmp(d, want, 4), 0);
    EXPECT_EQ(d[31], 0xad);
}

}  // namespace
