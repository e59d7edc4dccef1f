/*
 * Builds PS-X EXE images with make_exe, runs them through PS1ExeParser and compares the parsed
 * fields or the exact error text. Most cases parse from memory; the file tests write images to a
 * folder first. The later tests pass a parsed executable to apply_static_analysis_bound, which can
 * shorten it in place, so the order of those calls matters. The error string also carries
 * warnings, so success is judged by the return value and not by an empty string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "config/psx_exe.h"
#include "platform/byte_io.h"
#include "tests/config/psx_exe_fixture.h"

namespace fs = std::filesystem;
using Corvane::PS1ExeParser;
using corvane_test::ExeFields;
using corvane_test::make_exe;

namespace {

std::optional<Corvane::PS1Executable> parse(const std::vector<uint8_t>& bytes, std::string* error)
{
    return PS1ExeParser::parse_buffer(bytes, error);
}

TEST(PsxExeParser, SmallestImageParsesAndOneByteLessIsTooSmall)
{
    std::string error;
    ExeFields f;
    // With the 2048-byte header this makes 2052 bytes, the smallest size accepted.
    f.payload_size = 4;
    auto exe = parse(make_exe(f), &error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->payload.size(), 4u);

    std::vector<uint8_t> short_image = make_exe(f);
    short_image.pop_back();
    // The header still announces 4 payload bytes, yet the message is about the minimum, so that
    // check comes before the comparison with the header's size.
    EXPECT_FALSE(parse(short_image, &error));
    EXPECT_EQ(error, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
}

TEST(PsxExeParser, BareRamAddressesBecomeKseg0)
{
    std::string error;
    ExeFields f;
    // Addresses given as plain RAM offsets gain the KSEG0 base: 0x00010000 becomes 0x80010000. The
    // reserved word is converted in the same way.
    f.load_address = 0x00010000;
    f.initial_pc = 0x00010000;
    f.reserved_word = 0x001FFF00;
    auto exe = parse(make_exe(f), &error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->header.load_address, 0x80010000u);
    EXPECT_EQ(exe->header.initial_pc, 0x80010000u);
    EXPECT_EQ(exe->header.reserved_word, 0x801FFF00u);

    f.load_address = 0x00200000;  // beyond RAM: left as written
    EXPECT_FALSE(parse(make_exe(f), &error));
    EXPECT_EQ(error, "Invalid load address 0x00200000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)");
}

TEST(PsxExeParser, HeaderRejectionsInOrder)
{
    struct Row {
        const char* what;
        ExeFields fields;
        const char* message;
    };
    // Returns the default fields with one change applied, so a row states just what differs from a
    // valid image.
    auto with = [](auto change) {
        ExeFields f;
        change(f);
        return f;
    };
    // Four payload bytes keep an image at the minimum length, so it gets as far as the header
    // checks. Those rows would also fail the size comparison, which shows that it runs later. In
    // the RAM row, 0x801F0000 + 0x20000 = 0x80210000, which is 0x10000 past the end.
    const Row rows[] = {
        {"zero size", with([](ExeFields& f) { f.payload_size = 0; f.payload_bytes = 4; }),
         "Invalid file size: 0 bytes"},
        {"above 2 MiB", with([](ExeFields& f) { f.payload_size = 0x200001; f.payload_bytes = 4; }),
         "Suspicious file size: 2097153 bytes (> 2MB). PS1 only has 2MB RAM"},
        {"past RAM",
         with([](ExeFields& f) {
             f.load_address = 0x801F0000;
             f.initial_pc = 0x801F0000;
             f.payload_size = 0x20000;
             f.payload_bytes = 4;
         }),
         "Load region overflows RAM: 0x801F0000-0x80210000 (beyond 0x80200000)"},
        {"entry in KSEG1", with([](ExeFields& f) { f.initial_pc = 0xA0010000; }),
         "Invalid entry point 0xA0010000. Must be in KSEG0"},
        {"payload one short", with([](ExeFields& f) { f.payload_bytes = 0x7FF; }),
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4095"},
        {"payload one long", with([](ExeFields& f) { f.payload_bytes = 0x801; }),
         "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 4097"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(parse(make_exe(row.fields), &error)) << row.what;
        EXPECT_EQ(error, row.message) << row.what;
    }
}

TEST(PsxExeParser, MagicShownUpToFirstZeroByte)
{
    std::vector<uint8_t> bytes = make_exe({});
    std::memcpy(bytes.data(), "CPE\0\0\0\0\0", 8);
    std::string error;
    EXPECT_FALSE(parse(bytes, &error));
    EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'CPE'");
}

TEST(PsxExeParser, EntryBelowLoadAddressPassesWithWarning)
{
    ExeFields f;
    f.initial_pc = 0x80000000;
    std::string error;
    // Parsing succeeds although the error string is filled, so a caller must not take a non-empty
    // string for a failure.
    EXPECT_TRUE(parse(make_exe(f), &error));
    EXPECT_EQ(error,
              "Warning: Entry point 0x80000000 is outside loaded range [0x80010000, 0x80010800). This may "
              "indicate overlay-based loading.");
}

TEST(PsxExeParser, BssInsidePayloadMustBeZeroToTheEnd)
{
    ExeFields f;
    f.bss_start = 0x80010400;
    f.bss_size = 0x10;  // smaller than the zero tail: the whole tail still counts
    std::vector<uint8_t> bytes = make_exe(f);
    // Zeroes the payload from offset 0x400, address 0x80010400 where the BSS starts, to its end at
    // 0x80010800.
    std::fill(bytes.begin() + 2048 + 0x400, bytes.end(), 0);
    std::string error;
    EXPECT_TRUE(parse(bytes, &error)) << error;

    // This byte is at 0x800107FF, well past the BSS end at 0x80010410, and still causes a
    // rejection, because the check runs to the end of the payload.
    bytes.back() = 1;
    EXPECT_FALSE(parse(bytes, &error));
    EXPECT_EQ(error,
              "BSS section [0x80010400, 0x80010410) overlaps non-zero code/data [0x80010000, 0x80010800)");

    f.bss_start = 0x80000100;
    EXPECT_FALSE(parse(make_exe(f), &error));
    EXPECT_EQ(error, "BSS section [0x80000100, 0x80000110) begins before code [0x80010000, 0x80010800)");

    // The payload's end address is exclusive, so a BSS starting there overlaps nothing and the
    // non-zero fill does not matter.
    f.bss_start = 0x80010800;  // right after the payload
    EXPECT_TRUE(parse(make_exe(f), &error)) << error;
}

TEST(PsxExeParser, FileErrors)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("corvane_exe_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "missing.exe", &error));
    EXPECT_EQ(error, "Failed to open file: " + (dir / "missing.exe").string());

    // All zeros, so the magic is wrong as well; the size is reported first.
    std::vector<uint8_t> tiny(2051, 0);
    corvane_test::write_bytes(dir / "tiny.exe", tiny);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "tiny.exe", &error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    // Some systems let a stream open a directory, but the parser must still report it as a failed
    // open.
    EXPECT_FALSE(PS1ExeParser::parse_file(dir, &error));
    EXPECT_EQ(error, "Failed to open file: " + dir.string());

    corvane_test::write_bytes(dir / "good.exe", make_exe({}));
    EXPECT_TRUE(PS1ExeParser::parse_file(dir / "good.exe", &error)) << error;
    fs::remove_all(dir);
}

TEST(StaticAnalysisBound, AcceptsRoundedRejectsOddAndTruncates)
{
    ExeFields f;
    // 0x1800 is not a multiple of 4 KiB, so its page-rounded size, 0x2000, differs from the real
    // one and both can be tried.
    f.payload_size = 0x1800;
    auto exe = parse(make_exe(f), nullptr);
    ASSERT_TRUE(exe);
    std::string error;

    // The rounded size is accepted without growing the payload, as the size check below shows.
    EXPECT_TRUE(Corvane::apply_static_analysis_bound(*exe, 0x2000, &error)) << error;
    EXPECT_TRUE(Corvane::apply_static_analysis_bound(*exe, 0x1800, &error)) << error;
    EXPECT_EQ(exe->header.payload_size, 0x1800u);

    struct Row {
        uint32_t text_size;
        const char* message;
    };
    // 0x1C00 is larger than the image but is not the rounded 0x2000. 0x800 is smaller but not a
    // multiple of 0x1000. 0x1002 is not a multiple of 4.
    const Row rows[] = {
        {0, "game.text_size must be nonzero"},
        {0x1002, "game.text_size 0x1002 is not instruction-aligned"},
        {0x200000, "game.text_size 0x200000 extends past PS1 RAM"},
        {0x1C00, "game.text_size 0x1C00 exceeds PS-X EXE size 0x1800 and is not its canonical page-rounded "
                 "reservation"},
        {0x800, "truncated game.text_size 0x800 must be 4 KiB page-aligned"},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Corvane::apply_static_analysis_bound(*exe, row.text_size, &error)) << row.text_size;
        EXPECT_EQ(error, row.message);
    }

    // This goes last because it cuts both the header size and the payload to 0x1000, and the rows
    // above count on 0x1800.
    EXPECT_TRUE(Corvane::apply_static_analysis_bound(*exe, 0x1000, &error)) << error;
    EXPECT_EQ(exe->header.payload_size, 0x1000u);
    EXPECT_EQ(exe->payload.size(), 0x1000u);
}

TEST(StaticAnalysisBound, BoundMustContainTheEntryPoint)
{
    ExeFields f;
    f.payload_size = 0x2000;
    f.initial_pc = 0x80011800;
    auto exe = parse(make_exe(f), nullptr);
    ASSERT_TRUE(exe);
    std::string error;
    // The bound ends at 0x80011000, below the entry point at 0x80011800. 0x1000 is page-aligned,
    // so alignment is not what rejects it.
    EXPECT_FALSE(Corvane::apply_static_analysis_bound(*exe, 0x1000, &error));
    EXPECT_EQ(error, "game.text_size 0x1000 excludes entry_pc 0x80011800");
}

}  // namespace
