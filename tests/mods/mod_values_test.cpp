// The value rules of manifests: ids, hashes, hex bytes, canonical integers, versions, option values,
// encoding ranges, the LUI/ORI pair, safe names, the whole-file read and the SHA-256 text.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "mods/mod_values.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace CorvaneV4;

TEST(ModValues, IdsAndHashes)
{
    // 96 characters is the longest id accepted.
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_id(std::string(97, 'a')));
    for (const char* ok : {"a", "a.b", "psx.enhancement.pgxp", "a-b_c9"})
        EXPECT_TRUE(valid_id(ok)) << ok;
    // A dot is fine inside an id but not at either end, and capitals, slashes and spaces are
    // refused anywhere.
    for (const char* bad : {"", ".", ".mods", "mods.", "Mods", "a/b", "a b"})
        EXPECT_FALSE(valid_id(bad)) << bad;

    const std::string sha(64, 'a');
    EXPECT_TRUE(valid_sha256(sha));
    EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
    EXPECT_FALSE(valid_sha256(std::string(65, 'a')));
    // The right length with one capital: a hash must be 64 lowercase digits, so equal hashes have
    // equal text.
    EXPECT_FALSE(valid_sha256(std::string(63, 'a') + "A"));
}

TEST(ModValues, HexBytes)
{
    const std::vector<uint8_t> four{0x3C, 0x02, 0x80, 0x01};
    // Spaces and underscores are skipped and either letter case is read. The bytes keep the order
    // of the text, first pair first.
    for (const char* text : {"3C 02 80 01", "3c028001", "3c02_8001"}) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(parse_hex_bytes(text, out)) << text;
        EXPECT_EQ(out, four) << text;
    }
    // An odd number of digits, a 0x prefix and a letter beyond F are each refused.
    for (const char* bad : {"3C0", "0x3C", "3G"}) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(parse_hex_bytes(bad, out)) << bad;
    }
    // The vector starts with one element to show that a parse replaces the old contents. Text made
    // only of separators is valid and gives no bytes.
    std::vector<uint8_t> out{1};
    EXPECT_TRUE(parse_hex_bytes("_ _\t", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(parse_hex_bytes("ABcd", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST(ModValues, CanonicalIntegers)
{
    int64_t v = 0;
    EXPECT_TRUE(parse_canonical_int64("42", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(parse_canonical_int64("-7", v));
    // The lowest value has no positive counterpart in 64 bits, so a parser that read the digits
    // first and then negated them would overflow here.
    EXPECT_TRUE(parse_canonical_int64("-9223372036854775808", v));
    EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(parse_canonical_int64("9223372036854775807", v));
    // Each number has exactly one accepted spelling, so a plus sign, a leading zero, a negative
    // zero and spaces are refused. The last entry is one above the largest value.
    for (const char* bad : {"+42", "042", "-0", " 42", "42 ", "4e2", "", "9223372036854775808"})
        EXPECT_FALSE(parse_canonical_int64(bad, v)) << bad;
}

TEST(ModValues, SemanticVersions)
{
    // All text after the first dash counts as the prerelease, so the build part stays in it.
    // Without a dash, 1.0.0+build is refused below.
    const SemanticVersion rc = parse_semver("1.0.0-rc.1+build");
    EXPECT_TRUE(rc.valid);
    EXPECT_EQ(rc.prerelease, "rc.1+build");
    // Unlike the canonical integers, version numbers may have leading zeros: 01 reads as 1.
    const SemanticVersion padded = parse_semver("01.2.3");
    EXPECT_TRUE(padded.valid);
    EXPECT_EQ(padded.major, 1);
    // A dash with nothing after it is still valid and leaves the prerelease empty.
    const SemanticVersion dash = parse_semver("1.2.3-");
    EXPECT_TRUE(dash.valid);
    EXPECT_EQ(dash.prerelease, "");
    for (const char* bad : {"1.0", "1.0.0.0", "v1.0.0", "1.0.0.", "1.0.0+build", "9223372036854775808.0.0",
                            "1.0.0-a/b", "1.0.0-a\\b", "1..0", ""})
        EXPECT_FALSE(parse_semver(bad).valid) << bad;
}

TEST(ModValues, OptionValuesAndEncodingRanges)
{
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = 0;
    integer.max = 10;
    integer.step = 5;
    for (const char* ok : {"0", "5", "10"})
        EXPECT_TRUE(valid_option_value(integer, ok)) << ok;
    // 3 is off the step of 5, and 15 is on it but above the maximum. 05 and -0 stand for values in
    // range but are not canonical.
    for (const char* bad : {"3", "15", "05", "-0"})
        EXPECT_FALSE(valid_option_value(integer, bad)) << bad;

    // The type is left at its default, which behaves as boolean.
    ModOption boolean;
    EXPECT_TRUE(valid_option_value(boolean, "true"));
    EXPECT_FALSE(valid_option_value(boolean, "yes"));
    ModOption choice;
    choice.type = ModOptionType::choice;
    // The value is matched against the first string of the pair, and the case counts; the second
    // string is not accepted as a value.
    choice.choices = {{"fast", "Fast"}};
    EXPECT_TRUE(valid_option_value(choice, "fast"));
    EXPECT_FALSE(valid_option_value(choice, "Fast"));

    // The last argument is added to both ends of the range before it is compared with the
    // encoding. 0 to 255 fits a byte, adding 1 reaches 256 and does not, and 1 to 256 fits once 1
    // is taken away.
    ModOption byte = integer;
    byte.max = 255;
    EXPECT_TRUE(option_range_fits_encoding(byte, ModValueEncoding::u8, 0));
    EXPECT_FALSE(option_range_fits_encoding(byte, ModValueEncoding::u8, 1));
    byte.min = 1;
    byte.max = 256;
    EXPECT_TRUE(option_range_fits_encoding(byte, ModValueEncoding::u8, -1));
    // Adding 1 to this maximum would overflow a signed 64-bit integer, so the check must refuse it
    // without wrapping round.
    byte.max = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(option_range_fits_encoding(byte, ModValueEncoding::u32le, 1));
}

TEST(ModValues, LinkedLuiOriPair)
{
    // Builds MIPS instruction words: the opcode in the top six bits (15 is LUI, 13 is ORI), then
    // rs, rt and a 16-bit immediate.
    const auto lui = [](uint32_t rs, uint32_t rt) { return (15u << 26) | (rs << 21) | (rt << 16) | 0x8001; };
    const auto ori = [](uint32_t rs, uint32_t rt) { return (13u << 26) | (rs << 21) | (rt << 16) | 0x1234; };
    // A pair is linked when the ORI reads the register the LUI wrote and writes its result back to
    // it.
    EXPECT_TRUE(linked_lui_ori(lui(0, 2), ori(2, 2)));
    // Register 0 always reads as zero on MIPS, so a LUI into it loads nothing, although the
    // numbers match.
    EXPECT_FALSE(linked_lui_ori(lui(0, 0), ori(0, 0)));
    EXPECT_FALSE(linked_lui_ori(lui(0, 2), ori(3, 2)));
    EXPECT_FALSE(linked_lui_ori(lui(0, 2), ori(2, 3)));
    EXPECT_FALSE(linked_lui_ori(ori(2, 2), ori(2, 2)));
}

TEST(ModValues, SafeArchiveNames)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // A backslash separates like a slash. Inner dots are allowed while the path stays inside the
    // folder and still names something: a/b/../c does, a/.. collapses to nothing and a/../../x
    // climbs out. The length limit is 512 characters.
    const Case cases[] = {
        {"a/./b", true},      {"a\\b\\c.txt", true}, {"payload.bin", true}, {"a/b/../c", true},
        {"../x", false},      {"/x", false},         {"\\x", false},        {"C:x", false},
        {"a/../../x", false}, {"a/..", false},       {"", false},           {"a/", false},
        {"a//b", false},      {".", false},          {std::string(512, 'a'), true},
        {std::string(513, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safe_archive_name(c.name), c.safe) << c.name;
}

TEST(ModValues, ReadFileLimitAndSentences)
{
    corvane_test::TempFolder folder("mod_values");
    const auto at_limit = folder.write("limit.bin", "");
    // Grows the empty file to the exact limit without the test having to build that much data; the
    // limit itself is still accepted.
    std::filesystem::resize_file(at_limit, kModMaxFileSize);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(read_file(at_limit, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), kModMaxFileSize);
    bytes.clear();
    // clear() keeps the capacity, so this asks for the large buffer to be given back before the
    // test goes on.
    bytes.shrink_to_fit();

    std::filesystem::resize_file(at_limit, kModMaxFileSize + 1);
    EXPECT_FALSE(read_file(at_limit, bytes, &error));
    EXPECT_EQ(error, "archive is too large");

    const auto missing = folder.path() / "missing.bin";
    EXPECT_FALSE(read_file(missing, bytes, &error));
    EXPECT_EQ(error, "cannot open " + missing.string());
    // A folder is refused with the same sentence as a missing file.
    EXPECT_FALSE(read_file(folder.path(), bytes, &error));
    EXPECT_EQ(error, "cannot open " + folder.path().string());

    // Filled beforehand, so that reading an empty file has to clear the vector as well as succeed.
    bytes = {1, 2};
    EXPECT_TRUE(read_file(folder.write("empty.bin", ""), bytes, &error));
    EXPECT_TRUE(bytes.empty());
}

TEST(ModValues, FingerprintText)
{
    EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // No prefix and no padding: zero is a single digit, and letters are lowercase.
    EXPECT_EQ(hex_u64(0), "0");
    EXPECT_EQ(hex_u64(10), "a");
}

}  // namespace
