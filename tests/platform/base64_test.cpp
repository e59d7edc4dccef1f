// Base64 both ways: the standard's test vectors, every padding length, and the texts the decoder
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64.h"

namespace {

// Both members are C strings, so a zero byte cannot appear here; the round-trip test covers that
// value.
struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
constexpr Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors)
{
    for (const Vector& v : kVectors) {
        const std::string bytes = v.bytes;
        // One extra place holds the terminator. The 'x' fill shows that the encoder writes it, and
        // at the very end: "foob" takes 8 characters in a buffer of 9.
        std::vector<char> out(platform::base64_chars(bytes.size()) + 1, 'x');
        platform::base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
        EXPECT_EQ(std::string(out.data()), v.text) << bytes;
        EXPECT_EQ(out.back(), '\0') << bytes;

        // The stray byte must be gone afterwards: decoding replaces the content and does not
        // append.
        std::vector<uint8_t> decoded{0xEE};
        ASSERT_TRUE(platform::base64_decode(v.text, &decoded)) << v.text;
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
    }
}

// 256 bytes make 85 groups of three and one byte over, so the text also ends in padding.
TEST(Base64, EveryByteValueSurvivesTheRoundTrip)
{
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(255 - i);
    std::vector<char> text(platform::base64_chars(bytes.size()) + 1);
    platform::base64_encode(bytes.data(), bytes.size(), text.data());
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(platform::base64_decode(text.data(), &decoded));
    EXPECT_EQ(decoded, bytes);
}

TEST(Base64, RefusesTextsOutsideTheAlphabetOrOfAPartialGroup)
{
    // The first two have lengths 3 and 5, not a multiple of four. The others have a valid length
    // but hold a foreign character, padding inside the group or a space.
    for (const char* text : {"Zg=", "Zm9vY", "Zm9v!A==", "Z=9v", "Zm 9"}) {
        std::vector<uint8_t> decoded;
        EXPECT_FALSE(platform::base64_decode(text, &decoded)) << text;
    }
}

}  // namespace
