// The shard contract: file names, the manifest grammar and its limits, the delay-slot rule of the
// content guard, and the choice of compiler back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/overlay/overlay_shard.h"
#include "tests/support/temp_folder.h"

namespace {

// A name is eight hex digits of region, an underscore, eight hex digits of crc, optionally an
// underscore and eight more hex digits, then .so. Digits may be in either letter case, so 0009c000
// and 0009C000 both give region 0x9C000. The third field has to be hex but is not handed back.
TEST(OverlayShardName, ParsesOnlyTheTwoForms)
{
    struct Case {
        const char* name;
        int ok;
        uint32_t region, crc;
    };
    const Case cases[] = {
        {"0009c000_1a2B3c4D.so", 1, 0x9C000, 0x1A2B3C4D},
        {"0009C000_1A2B3C4D_00ff00aa.so", 1, 0x9C000, 0x1A2B3C4D},
        {"0009c000_1a2B3c4D.SO", 0, 0, 0},           // the extension is lower case
        {"0009c000-1a2B3c4D.so", 0, 0, 0},           // a hyphen for the underscore
        {"0009c000_1a2B3c4D_0000000g.so", 0, 0, 0},  // the third field is hex too
        {"0009c000_1a2B3c4D-00000000.so", 0, 0, 0},
        {"0009c00_1a2B3c4D.so", 0, 0, 0},
        {"0009c000_1a2B3c4D.dll", 0, 0, 0},
        {"0009c00x_1a2B3c4D.so", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Both outputs start at 7, which no case expects, so a refused name that still wrote to
        // one of them fails the checks below: a failed parse must leave its outputs as they were.
        uint32_t region = 7, crc = 7;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &crc), c.ok) << c.name;
        EXPECT_EQ(region, c.ok ? c.region : 7u) << c.name;
        EXPECT_EQ(crc, c.ok ? c.crc : 7u) << c.name;
    }
    // A null name is refused, and null outputs are allowed for a caller that only asks whether the
    // name fits. A crc of zero is still a good name.
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(psx_overlay_cache_name_parse("00010000_00000000.so", nullptr, nullptr), 1);
}

// Feeds manifest text to the reader through a real file, since parse_manifest takes a path, and
// keeps everything it reports in one value the tests can inspect.
class OverlayManifest : public ::testing::Test {
protected:
    struct Parsed {
        std::vector<OverlayManifestEntry> entries;
        bool ok = false;
        int has_pair = 0;
        uint64_t pair = 0;
        // Starts at 99 instead of zero, so a zero seen after a parse was written by
        // parse_manifest.
        int32_t provenance = 99;
    };

    // Each call reuses the one file name, so a test can parse many texts in a row. The entries are
    // copied into the result, which therefore outlives the reader's own array.
    Parsed parse(const std::string& text)
    {
        const std::string path = folder_.write("m.ranges", text).string();
        Parsed p;
        int count = 0;
        // Null means the whole file was refused; otherwise the caller owns an array of count
        // entries.
        OverlayManifestEntry* e = parse_manifest(path.c_str(), &count, &p.pair, &p.has_pair, &p.provenance);
        p.ok = e != nullptr;
        if (e != nullptr)
            p.entries.assign(e, e + count);
        // The array has to go back through free, not delete. On a refused file this frees null,
        // which does nothing.
        std::free(e);
        return p;
    }

    corvane_test::TempFolder folder_{"corvane_manifest"};
};

TEST_F(OverlayManifest, AcceptsEntriesRangesPairAndProvenance)
{
    // The text mixes the spellings the reader has to take: CR LF and LF line ends, leading blanks,
    // a tab as separator, hex in either case, and a last line with no newline.
    const Parsed p = parse("# a comment\n"
                           "R 80001000 10\n"  // before any function: ignored
                           "# corvane overlay provenance hosted-v1\r\n"
                           "P 00000000DEADBEEF\n"
                           "F 0009c000 12345678\n"
                           "  R 8009c000 100\r\n"
                           "R\t8009D000 40\n"
                           "F 8009e000 0\n"
                           "R 8009e000 4");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.entries.size(), 2u);
    // The file says 0009c000; the reader reports the entry in the 0x80000000 segment.
    EXPECT_EQ(p.entries[0].entry, 0x8009C000u);
    EXPECT_EQ(p.entries[0].crc, 0x12345678u);
    EXPECT_EQ(p.entries[0].valid, 1u);
    // Just the two R lines that follow this F count. The R line ahead of the first F belongs to no
    // entry and does not make the file bad.
    ASSERT_EQ(p.entries[0].range_count, 2);
    EXPECT_EQ(p.entries[0].range_start[1], 0x8009D000u);
    EXPECT_EQ(p.entries[0].range_len[1], 0x40u);
    EXPECT_EQ(p.has_pair, 1);
    EXPECT_EQ(p.pair, 0xDEADBEEFull);
    EXPECT_EQ(p.provenance, kOverlayProvenanceHosted);
    EXPECT_EQ(parse("F 8009c000 1\nR 8009c000 4\n").provenance, kOverlayProvenanceNone);
    // A range written in another segment passes the reader but not the structural check.
    const Parsed other = parse("F 8009c000 1\nR 0009c000 100\nF 8009e000 0\nR 8009e000 4\n");
    ASSERT_TRUE(other.ok);
    // The verdict is per entry: the first one fails while its neighbour in the same file still
    // passes.
    EXPECT_EQ(man_structurally_valid(&other.entries[0]), 0);
    EXPECT_EQ(man_structurally_valid(&other.entries[1]), 1);
}

TEST_F(OverlayManifest, OneBadLineRejectsTheWholeFile)
{
    const std::string good = "F 8009c000 1\nR 8009c000 100\n";
    std::string seventeen = "F 8009c000 1\nR 8009c000 10\n";
    // One range is there already and i runs from 1 to 16, which makes 17. The starts go from
    // 8009D100 to 8009E000 in steps of 0x100 with 0x10 bytes each, so no two overlap and the count
    // is the one thing wrong.
    for (int i = 1; i < 17; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "R %08X 10\n", 0x8009D000u + uint32_t(i) * 0x100);
        seventeen += line;
    }
    // Cutting the text at its last R line leaves 16 ranges, the most an entry may have, and that
    // file is accepted.
    EXPECT_TRUE(parse(seventeen.substr(0, seventeen.rfind("R "))).ok);
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule. The range past RAM starts at 801ffff0 and is 0x20 long, so it
    // ends at 80200010, beyond the 2 MB. The entry a009c000 collides with 8009c000 because both
    // name the same physical address. The NUL case passes its length of 4, as the string would
    // otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"a 17th range", seventeen},
        {"a zero length", good + "R 8009c100 0\n"},
        {"a 17-digit pair id", "P 00000000000000001\n" + good},
        {"a second pair id", "P 1\nP 2\n" + good},
        {"a third field on F", "F 8009c000 1 2\nR 8009c000 100\n"},
        {"a 9-digit field", "F 08009c000 1\nR 8009c000 100\n"},
        {"a byte 0xE9", good + "# caf\xE9\n"},
        {"a NUL byte", good + std::string("#\0x\n", 4)},
        {"a 129-character line", good + "#" + std::string(128, 'x') + "\n"},
        {"a 160-character line with an early CR", good + "#\r" + std::string(158, 'x') + "\n"},
        {"only comments", "# nothing\n# here\n"},
        {"an empty file", ""},
        {"duplicate entries across segments", good + "F a009c000 2\nR 8009c000 100\n"},
        {"an entry outside its ranges", "F 8009c000 1\nR 8009d000 100\n"},
        {"a range past RAM", "F 801ffff0 1\nR 801ffff0 20\n"},
        {"a function without ranges last", good + "F 8009e000 1\n"},
        {"a non-hex field", "F 8009c00z 1\nR 8009c000 100\n"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parse(c.text).ok) << c.what;
    // One # and 127 more characters make 128, the longest line accepted without a CR.
    EXPECT_TRUE(parse(good + "#" + std::string(127, 'x') + "\n").ok);
    // This line has 152 characters with its CR, more than 128, and still passes because the CR
    // comes early; the 160-character case above shows that such a line has a limit too.
    EXPECT_TRUE(parse(good + "#\r" + std::string(150, 'x') + "\n").ok);
    EXPECT_FALSE(parse("nothing").ok);
}

// The provenance text must match exactly: one trailing space makes it bad, and so does a repeated
// line, even when both say the same.
TEST_F(OverlayManifest, ProvenanceLines)
{
    const std::string good = "F 8009c000 1\nR 8009c000 100\n";
    EXPECT_EQ(parse("# corvane overlay provenance orphan-v1\n" + good).provenance, kOverlayProvenanceOrphan);
    EXPECT_EQ(parse("# corvane overlay provenance hosted-v1 \n" + good).provenance, kOverlayProvenanceBad);
    EXPECT_EQ(parse("# corvane overlay provenance hosted-v1\n# corvane overlay provenance hosted-v1\n" + good).provenance,
              kOverlayProvenanceBad);
}

// MIPS words for the delay-slot rule.
inline constexpr uint32_t kNop = 0;
inline constexpr uint32_t kBeq = 0x10000003;      // beq zero, zero, +3
inline constexpr uint32_t kJr = 0x03E00008;       // jr ra
inline constexpr uint32_t kBeql = 0x50000003;     // branch-likely
inline constexpr uint32_t kBc1f = 0x45000003;     // coprocessor branch
inline constexpr uint32_t kAddiu = 0x24020001;    // addiu v0, zero, 1
inline constexpr uint32_t kRegimm = 0x04020003;   // opcode 1, rt 2 (not a branch this system knows)

// The check reads the code words from RAM and accepts the ranges only if every branch is of a
// known kind and its delay slot lies inside one of them.
TEST(OverlayDelaySlots, BranchesNeedTheirSlotInsideTheRanges)
{
    corvane_test::TempFolder folder("corvane_slots");
    memory_init(folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    uint8_t* ram = memory_get_ram_ptr();
    // Stores each word low byte first, as the guest reads it: kJr, 0x03E00008, becomes 08 00 E0
    // 03.
    const auto put = [ram](uint32_t at, std::vector<uint32_t> words) {
        for (uint32_t w : words) {
            for (int b = 0; b < 4; ++b)
                ram[at + b] = uint8_t(w >> (8 * b));
            at += 4;
        }
    };
    constexpr uint32_t kAt = 0x9C000;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> starts, lengths;
        int ok;
    };
    // In the two-range case the BEQ sits at 0x9C004, the last word of the first range, and its
    // slot at 0x9C008 is the whole second range, so the slot may lie in a different range from its
    // branch.
    const std::vector<Case> cases = {
        {"a plain body", {kAddiu, kJr, kNop}, {kAt}, {12}, 1},
        {"a BEQ as the last word", {kAddiu, kBeq}, {kAt}, {8}, 0},
        {"its slot in a second range", {kAddiu, kBeq, kNop}, {kAt, kAt + 8}, {8, 4}, 1},
        {"a branch in a delay slot", {kBeq, kJr, kNop}, {kAt}, {12}, 0},
        {"a branch-likely", {kBeql, kNop}, {kAt}, {8}, 0},
        {"a coprocessor branch", {kBc1f, kNop}, {kAt}, {8}, 0},
        {"an unknown REGIMM", {kRegimm, kNop}, {kAt}, {8}, 0},
        {"a length that is not whole words", {kAddiu, kNop}, {kAt}, {6}, 0},
        {"no ranges", {kAddiu}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        // Clears four words first, more than any case writes, so no case sees code left by the one
        // before.
        put(kAt, {kNop, kNop, kNop, kNop});
        put(kAt, c.words);
        EXPECT_EQ(ranges_delay_slots_hashed(c.starts.data(), c.lengths.data(), int(c.starts.size())), c.ok) << c.what;
    }
}

TEST(OverlayBackend, RequestSwitchAndToolchain)
{
    struct Case {
        const char* sw;  // null: unset
        const char* requested;
        int gcc_toolchain;
        int expected;
    };
    // A known value in the switch beats the request, while an unknown or empty one is ignored:
    // with an empty switch, tcc stays tcc though a gcc tool chain is present. An unknown request
    // behaves like auto, which picks gcc if the tool chain is there and tcc if not.
    const Case cases[] = {
        {nullptr, "gcc", 0, kOverlayBackendGcc},   // not corrected here
        {nullptr, "tcc", 1, kOverlayBackendTcc},
        {nullptr, "auto-no-gcc", 1, kOverlayBackendTcc},
        {nullptr, "auto", 0, kOverlayBackendTcc},
        {nullptr, nullptr, 1, kOverlayBackendGcc},
        {nullptr, "", 0, kOverlayBackendTcc},
        {nullptr, "clang", 1, kOverlayBackendGcc},
        {"tcc", "gcc", 1, kOverlayBackendTcc},
        {"clang", "gcc", 0, kOverlayBackendGcc},
        {"auto", "gcc", 0, kOverlayBackendTcc},
        {"", "tcc", 1, kOverlayBackendTcc},
    };
    // This has to come before the first resolve, which replaces the active back end.
    EXPECT_EQ(overlay_backend_active(), kOverlayBackendAuto);
    for (const Case& c : cases) {
        if (c.sw != nullptr)
            setenv("PSX_OVERLAY_BACKEND", c.sw, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        // The switch is read again after each change of the environment, before the resolve that
        // depends on it.
        overlay_backend_reload_switch();
        EXPECT_EQ(overlay_backend_resolve(c.requested, c.gcc_toolchain), c.expected)
            << (c.sw ? c.sw : "-") << " " << (c.requested ? c.requested : "null");
        EXPECT_EQ(overlay_backend_active(), c.expected);
    }
    // The message is that of the last case in the table, so a case added at the end changes this
    // text.
    EXPECT_STREQ(overlay_backend_last_msg(), "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)");
    // Leaves the process without the switch, so that later tests do not inherit it.
    unsetenv("PSX_OVERLAY_BACKEND");
    overlay_backend_reload_switch();
    EXPECT_STREQ(overlay_backend_name(kOverlayBackendAutoNoGcc), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

}  // namespace
