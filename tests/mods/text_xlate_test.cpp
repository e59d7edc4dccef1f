// Text translation: the file rules, the dispatch hook's scratch copies, the fixed passes, the VRAM
// patches and the diagnostic replies. The tables are process-wide, so every test loads its own folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/widescreen/ws_attach.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;
using text_xlate::hex_to_bytes;
using text_xlate::hex_to_halfwords;

inline constexpr uint32_t kStack = 0x801FFF00;
inline constexpr uint32_t kScratch = 0x801FF600;  // kStack - 2304
inline constexpr uint32_t kSlot = 520;
inline constexpr uint32_t kString = 0x80010000, kString2 = 0x80010100;
inline constexpr uint32_t kTarget = 0x80020000;
inline constexpr char kAiu[] = "82A082A282A4";  // three hiragana
inline constexpr char kKaki[] = "82A982AB82AD";

uint8_t* ram(uint32_t addr) { return memory_get_ram_ptr() + (addr & 0x1FFFFF); }

void put_ram(uint32_t addr, const std::vector<uint8_t>& bytes)
{
    std::memcpy(ram(addr), bytes.data(), bytes.size());
}

std::vector<uint8_t> get_ram(uint32_t addr, size_t n) { return std::vector<uint8_t>(ram(addr), ram(addr) + n); }

// A NUL-terminated string with a NUL before it, so it also counts as a string start.
void put_string(uint32_t addr, const char* hex)
{
    std::vector<uint8_t> bytes = hex_to_bytes(hex);
    bytes.insert(bytes.begin(), 0x00);
    bytes.push_back(0x00);
    put_ram(addr - 1, bytes);
}

json request(const char* what)
{
    std::vector<char> buf(1 << 24);  // room for a full inventory
    const int n = text_xlate_debug_json(what, buf.data(), int(buf.size()));
    return json::parse(std::string(buf.data(), size_t(n)));
}

class TextXlate : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_LANG");
        unsetenv("PSX_XLATE_CAPTURE");
        std::memset(memory_get_ram_ptr(), 0, kPsxRamSize);
        cpu_.gpr[kPsxRegSp] = kStack;
        text_xlate_set_netplay(false);
    }
    void TearDown() override
    {
        unsetenv("PSX_LANG");
        text_xlate_init("/nonexistent", "en");
    }

    // Writes translations/<name> and (re)loads the folder with the language.
    std::string load(const std::string& name, const std::string& toml, const char* lang = "en")
    {
        folder_.write("translations/" + name, toml);
        testing::internal::CaptureStderr();
        text_xlate_init(folder_.path().c_str(), lang);
        text_xlate_set_language(lang);
        return testing::internal::GetCapturedStderr();
    }
    void dispatch() { text_xlate_on_dispatch(&cpu_, kTarget); }
    // Enough calls that the fixed passes run once, with no argument pointing at text.
    void run_fixed_passes()
    {
        CPUState idle{};
        idle.gpr[kPsxRegSp] = kStack;
        for (int i = 0; i < 512; ++i)
            text_xlate_on_dispatch(&idle, kTarget);
    }

    corvane_test::TempFolder folder_{"corvane_xlate"};
    CPUState cpu_{};
};

TEST(TextXlateValues, HashAndHexRules)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(text_xlate::source_hash(abc, 3), 0xE16801510DB89EFDull);
    EXPECT_EQ(text_xlate::source_hash(nullptr, 0), 0x14650FB0739D0383ull);
    EXPECT_EQ(hex_to_bytes("82A0F"), (std::vector<uint8_t>{0x82, 0xA0}));
    EXPECT_TRUE(hex_to_bytes("82A0 82A2").empty());
    EXPECT_TRUE(hex_to_bytes("8").empty());
    EXPECT_EQ(hex_to_halfwords("34120100"), (std::vector<uint16_t>{0x1234, 0x0001}));
    EXPECT_TRUE(hex_to_halfwords("341201").empty());
}

TEST(TextXlateValues, StringReading)
{
    struct Case {
        const char* hex;
        bool read;
    } cases[] = {
        {"82A041", false},  // one pair and one letter: two characters
        {"4142", false},    // two letters
        {"414243", true},   // three letters
        {"82A082A2", true}, // two pairs
    };
    uint8_t out[text_xlate::kMaxString];
    for (const Case& c : cases) {
        std::memset(memory_get_ram_ptr(), 0, kPsxRamSize);
        put_string(kString, c.hex);
        size_t len = 0;
        text_xlate::Term term{};
        EXPECT_EQ(text_xlate::sj_read_record(memory_get_ram_ptr(), kString, out, &len, &term), c.read) << c.hex;
    }
    std::memset(memory_get_ram_ptr(), 0, kPsxRamSize);
    std::memset(ram(kString), 'A', 511);
    size_t len = 0;
    text_xlate::Term term{};
    EXPECT_TRUE(text_xlate::sj_read_record(memory_get_ram_ptr(), kString, out, &len, &term));
    EXPECT_EQ(len, 511u);
    ram(kString)[511] = 'A';
    EXPECT_FALSE(text_xlate::sj_read_record(memory_get_ram_ptr(), kString, out, &len, &term));
}

TEST_F(TextXlate, LanguageAndFileRules)
{
    const std::string file = std::string("[[entry]]\nsrc_hex = \"") + kAiu +
                             "\"\nen = \"Hi\"\n[[glyph_label]]\naddr = 0x80030000\nsrc_hex = \"82A0\"\nen = \"A\"\n"
                             "width = 4\n[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n"
                             "[[msg_sep]]\naddr = 0x80031000\n[[vram_patch]]\nx = 1000\ny = 0\nw = 30\nh = 1\n"
                             "src_hex = \"00\"\nen_hex = \"00\"\n";
    const std::string jp = load("a.toml", file, "jp");
    EXPECT_NE(jp.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos)
        << jp;
    EXPECT_NE(jp.find("(lang=jp apply=off)"), std::string::npos) << jp;
    json stats = request("stats");
    EXPECT_EQ(stats["apply"], false);
    EXPECT_EQ(stats["table_entries"], 1);

    const std::string en = load("a.toml", file, "en");
    EXPECT_NE(en.find("1 entries + 1 glyph-labels + 1 vram-patches + 0 msg-inplace"), std::string::npos) << en;
    EXPECT_NE(en.find("apply=on"), std::string::npos);

    // The per-language key wins, "en" is the fallback, and an empty own text drops the entry.
    const std::string langs = std::string("[[entry]]\nsrc_hex = \"") + kAiu + "\"\nfr = \"Salut\"\nen = \"Hi\"\n" +
                              "[[entry]]\nsrc_hex = \"" + kKaki + "\"\nen = \"Only\"\n" +
                              "[[entry]]\nsrc_hex = \"82A082A2\"\nfr = \"\"\nen = \"Dropped\"\n" +
                              "[[entry]]\nsrc_hex = \"82A0 82A2\"\nen = \"Bad hex\"\n";
    const std::string fr = load("a.toml", langs, "fr");
    EXPECT_NE(fr.find("loaded 2 entries"), std::string::npos) << fr;

    // PSX_LANG wins over the argument and over a later switch.
    setenv("PSX_LANG", "fr", 1);
    load("a.toml", langs, "de");
    text_xlate_set_language("de");
    EXPECT_EQ(request("stats")["lang"], "fr");
}

TEST_F(TextXlate, FilesAreReadInByteOrderOfTheirNames)
{
    const auto entry = [](const char* text) { return std::string("[[entry]]\nsrc_hex = \"") + kAiu + "\"\nen = \"" + text + "\"\n"; };
    folder_.write("translations/b.toml", entry("Second"));
    folder_.write("translations/B.toml", entry("First"));
    folder_.write("translations/notes.txt", entry("Ignored"));
    folder_.write("translations/broken.toml", "[[entry]\n");
    // Bytes that are not UTF-8 inside a literal string made the TOML library read past its buffer.
    folder_.write("translations/c_bytes.toml", " ' @" + std::string(52, '\xFF') + "'\"");
    const std::string summary = load("a.toml", entry("Zeroth"));
    EXPECT_NE(summary.find("loaded 3 entries"), std::string::npos) << summary;
    EXPECT_NE(summary.find("from 3 file(s)"), std::string::npos) << summary;
    put_string(kString, kAiu);
    cpu_.gpr[kPsxRegA0] = kString;
    dispatch();
    // "b.toml" sorts last: its "S" (0x8272) is the copy's first character.
    EXPECT_EQ(get_ram(kScratch, 2), (std::vector<uint8_t>{0x82, 0x72}));
}

TEST_F(TextXlate, ScratchCopiesUnderTheStack)
{
    load("a.toml", std::string("[[entry]]\nsrc_hex = \"") + kAiu + "\"\nen = \"Hi\"\n[[entry]]\nsrc_hex = \"" + kKaki +
                       "\"\nen = \"Yo\\nu\"\nterm = \"ffff\"\n");
    put_string(kString, kAiu);
    put_string(kString2, kKaki);
    cpu_.gpr[kPsxRegA0] = kString;
    cpu_.gpr[kPsxRegA1] = kString2;
    dispatch();
    // Each replaced argument has its own copy: "Hi" and NUL, then "Yo", FE FF for the line feed, "u", FF FF.
    EXPECT_EQ(cpu_.gpr[kPsxRegA0], kScratch);
    EXPECT_EQ(cpu_.gpr[kPsxRegA1], kScratch + kSlot);
    EXPECT_EQ(get_ram(kScratch, 5), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0x00}));
    EXPECT_EQ(get_ram(kScratch + kSlot, 10),
              (std::vector<uint8_t>{0x82, 0x78, 0x82, 0x8F, 0xFE, 0xFF, 0x82, 0x95, 0xFF, 0xFF}));
    EXPECT_EQ(get_ram(kString, 6), hex_to_bytes(kAiu));  // the guest's string is untouched

    // A pointer into one of our copies is left alone.
    cpu_.gpr[kPsxRegA0] = kScratch + 2;
    cpu_.gpr[kPsxRegA1] = 0;
    dispatch();
    EXPECT_EQ(cpu_.gpr[kPsxRegA0], kScratch + 2);

    // Nothing is written with the stack pointer below the lowest stack address.
    std::memset(ram(0x80000000), 0, 0x1000);
    cpu_.gpr[kPsxRegSp] = 0x80000FF8;
    cpu_.gpr[kPsxRegA0] = kString;
    dispatch();
    EXPECT_EQ(cpu_.gpr[kPsxRegA0], kString);

    // A netplay session runs untranslated.
    cpu_.gpr[kPsxRegSp] = kStack;
    text_xlate_set_netplay(true);
    dispatch();
    EXPECT_EQ(cpu_.gpr[kPsxRegA0], kString);
    EXPECT_EQ(request("stats")["apply"], false);
}

TEST_F(TextXlate, FixedPasses)
{
    load("a.toml", "[[entry]]\nsrc_hex = \"82A082A282A441\"\nen = \"ABCDE\"\nram_addr = 0x80030000\n"
                   "[[glyph_label]]\naddr = 0x80031000\nsrc_hex = \"8140\"\nen = \"A\"\nwidth = 7\n"
                   "[[glyph_label]]\naddr = 0x80032000\nsrc_hex = \"814081408140\"\nen = \"A\"\nwidth = 2\n"
                   "[[msg_sep]]\naddr = 0x80033000\n");
    put_ram(0x80030000, hex_to_bytes("82A082A282A441AA"));
    put_ram(0x80031000, hex_to_bytes("8140EEEEEEEEEEEE"));
    put_ram(0x80033000, {0x40, 0x81});
    run_fixed_passes();
    // Ten bytes over a seven-byte source: cut to six, no pair fits after them, then the NUL.
    EXPECT_EQ(get_ram(0x80030000, 8), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x00, 0xAA}));
    // Width 7: exactly six bytes, the label and full-width spaces, low byte first.
    EXPECT_EQ(get_ram(0x80031000, 7), (std::vector<uint8_t>{0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0xEE}));
    EXPECT_EQ(get_ram(0x80033000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    const json stats = request("stats");
    EXPECT_EQ(stats["glyph_labels"], 1);  // the width-2 label over a 6-byte source was dropped
    EXPECT_EQ(stats["glyph_patched"], 1);
    EXPECT_EQ(stats["msg_inplace_patched"], 1);
    EXPECT_EQ(stats["msg_inplace_pending"], 0);

    // Applied once: the bytes put back stay until the next load.
    put_ram(0x80033000, {0x40, 0x81});
    run_fixed_passes();
    EXPECT_EQ(get_ram(0x80033000, 2), (std::vector<uint8_t>{0x40, 0x81}));
}

TEST_F(TextXlate, VramPatches)
{
    ws_attach();
    gpu_init();
    load("a.toml", "[[vram_patch]]\nx = 10\ny = 10\nw = 2\nh = 1\nsrc_hex = \"11112222\"\nen_hex = \"33334444\"\n"
                   "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"1111\"\nen_hex = \"3333\"\n");
    EXPECT_EQ(request("stats")["vram_patches"], 1);  // the second's source is one pixel short
    const auto put_source = [] {
        gr_vram_write(10, 10, 0x1111);
        gr_vram_write(11, 10, 0x2222);
    };
    put_source();
    text_xlate_vram_upload(0, 0, 11, 11);  // covers the patch only in part
    EXPECT_EQ(gr_vram_read(10, 10), 0x1111);
    text_xlate_vram_upload(8, 8, 8, 8);
    EXPECT_EQ(gr_vram_read(10, 10), 0x3333);
    EXPECT_EQ(gr_vram_read(11, 10), 0x4444);

    // The upload commit calls the hook: a CPU-to-VRAM transfer of the source pixels is patched.
    for (uint32_t word : {0xA0000000u, (10u << 16) | 10u, (1u << 16) | 2u, 0x22221111u})
        gpu_write_gp0(word);
    EXPECT_EQ(gr_vram_read(10, 10), 0x3333);

    put_source();
    const json v = request("vpatch");
    EXPECT_EQ(v["applied_now"], 1);
    EXPECT_EQ(v["patches"][0]["applied"], 3);
}

TEST_F(TextXlate, CaptureInventoryAndReplies)
{
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load("a.toml", std::string("[[entry]]\nsrc_hex = \"") + kAiu +
                       "\"\nen = \"Hi\"\n[[glyph_label]]\naddr = 0x80031000\nsrc_hex = \"8140\"\n"
                       "en = \"Say \\\"hi\\\" \\\\ now\"\nwidth = 40\n");
    // Katakana strings of four pairs are worth capturing; each call sees a new one.
    const auto katakana = [](uint32_t i) {
        return std::vector<uint8_t>{0x00, 0x83, 0x40, 0x83, uint8_t(0x40 + i % 60), 0x83, uint8_t(0x40 + i / 60 % 60),
                                    0x83, uint8_t(0x40 + i / 3600), 0x00};
    };
    const size_t before = request("stats")["distinct_captured"];
    const size_t room = text_xlate::kInventoryCap - before;
    for (uint32_t i = 0; i <= room; ++i) {
        put_ram(kString - 1, katakana(i));
        cpu_.gpr[kPsxRegA0] = kString;
        dispatch();
    }
    EXPECT_EQ(request("stats")["distinct_captured"], text_xlate::kInventoryCap);
    // Past the cap a known string still counts its sightings.
    put_ram(kString - 1, katakana(0));
    dispatch();
    bool seen_twice = false;
    for (const json& c : request("all"))
        seen_twice |= c["hex"] == "8340834083408340" && c["count"] == 2;
    EXPECT_TRUE(seen_twice);

    // Every reply parses, the label's quotes and backslash included.
    for (const char* r : {"stats", "vpatch", "todo", "all", "reload"})
        EXPECT_NO_THROW(request(r)) << r;
    const json glyph = request("glyph");
    EXPECT_EQ(glyph[0]["en"], "Say \"hi\" \\ now");
    EXPECT_EQ(glyph[0]["addr"], "80031000");

    // A small buffer is cut, never overrun, and always terminated.
    char small[32];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(text_xlate_debug_json("stats", small, 16), 15);
    EXPECT_EQ(small[15], '\0');
    EXPECT_EQ(small[16], '#');
}

}  // namespace
