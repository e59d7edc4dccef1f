// The store of CD-ROM loads: nothing while disabled or before the game's own code starts; one
// region per address, replaced only when its bytes change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/disc/crc32.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_capture_commit.h"
#include "runtime/overlay/overlay_capture_file.h"
#include "runtime/overlay/overlay_capture_snapshot.h"
#include "tests/support/temp_folder.h"

namespace {

// Tests two layers of the overlay capture code. The first two tests feed loads to
// overlay_capture_on_dma and look at the region count and the CRC of a window. The CaptureFileTest
// cases mostly build bitmaps and RAM of their own, turn them into a page selection, then into JSON
// text, and commit that to a capture file, its ".d" history folder and an addendum log. The last
// case joins both layers through the runtime's global bitmaps. The store is process-wide, so tests
// end with overlay_capture_test_reset, and a path must be set before anything is committed.
inline constexpr uint32_t kGameEntry = 0x80010000;

TEST(OverlayCapture, StoresEachLoadedRegionOnceTheGameHasStarted)
{
    corvane_test::TempFolder folder("corvane_overlay");
    memory_init(folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    // Sets the entry address the start check compares with. The call to
    // fntrace_maybe_mark_game_started below passes the same address, which is what marks the game
    // as started.
    fntrace_set_game_range(kGameEntry, 0);
    const std::vector<uint8_t> a(64, 0xAA), b(64, 0xBB);

    overlay_capture_on_dma(0x10000, 64, a.data());  // disabled
    overlay_capture_set_enabled(1);
    overlay_capture_on_dma(0x10000, 64, a.data());  // the game has not started
    EXPECT_EQ(overlay_capture_count(), 0);

    CPUState cpu{};
    fntrace_maybe_mark_game_started(&cpu, kGameEntry);
    // An assert, because with the game not started every load below would be ignored and the
    // counts would say nothing about storing.
    ASSERT_EQ(fntrace_is_game_started(), 1);
    // Four loads at one address leave one region: the first stores a, the second brings equal
    // bytes, the third brings b for the same address, and the zero-length one adds nothing. The
    // count alone cannot tell which bytes are held.
    overlay_capture_on_dma(0x10000, 64, a.data());
    overlay_capture_on_dma(0x10000, 64, a.data());
    overlay_capture_on_dma(0x10000, 64, b.data());
    overlay_capture_on_dma(0x10000, 0, b.data());
    EXPECT_EQ(overlay_capture_count(), 1);
    overlay_capture_on_dma(0x20000, 32, b.data());
    EXPECT_EQ(overlay_capture_count(), 2);
    overlay_capture_test_reset();
}

// The stored regions painted onto a zero-filled window, later regions over earlier ones, each cut
// at the window's end; regions that start outside the window are left out.
TEST(OverlayCapture, RegionCrcPaintsTheStoredRegionsOfTheWindow)
{
    corvane_test::TempFolder folder("corvane_overlay");
    memory_init(folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    fntrace_set_game_range(kGameEntry, 0);
    CPUState cpu{};
    fntrace_maybe_mark_game_started(&cpu, kGameEntry);
    overlay_capture_set_enabled(1);
    constexpr uint32_t kBase = 0x10000, kSize = 0x40;
    const std::vector<uint8_t> a(0x20, 0xAA), b(0x10, 0xBB), c(0x10, 0xCC), before(0x20, 0xDD);
    // Covers 0xFFF0 to 0x1000F, so its upper half lies inside the window. It must still not be
    // painted, because the start address decides; 0xDD appears nowhere in the expected bytes.
    overlay_capture_on_dma(kBase - 0x10, 0x20, before.data());  // starts below the window
    overlay_capture_on_dma(kBase, 0x20, a.data());
    overlay_capture_on_dma(kBase + 0x18, 0x10, b.data());  // over the end of a
    overlay_capture_on_dma(kBase + 0x38, 0x10, c.data());  // past the window's end
    overlay_capture_on_dma(kBase + kSize, 0x10, c.data()); // starts at the window's end

    // The expected window by offset: 0x00-0x17 is a, 0x18-0x27 is b, 0x28-0x37 stays zero because
    // no load reached it, and 0x38-0x3F is the first 8 of c's 16 bytes.
    std::vector<uint8_t> painted(kSize, 0);
    std::fill(painted.begin(), painted.begin() + 0x18, 0xAA);
    std::fill(painted.begin() + 0x18, painted.begin() + 0x28, 0xBB);
    std::fill(painted.begin() + 0x38, painted.end(), 0xCC);
    EXPECT_EQ(overlay_capture_get_region_crc(kBase, kSize), crc32_compute(painted.data(), painted.size()));
    const std::vector<uint8_t> empty(kSize, 0);
    // No region starts in this window, so the result is the CRC of 64 zero bytes, not a special
    // value for "nothing stored".
    EXPECT_EQ(overlay_capture_get_region_crc(0x180000, kSize), crc32_compute(empty.data(), empty.size()));
    overlay_capture_test_reset();
}

// The capture file, its history folder and the durable history log, written from bitmaps and RAM
// the test sets up itself.
class CaptureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops what an earlier test in the same process left in the store, before this test sets
        // its own path.
        overlay_capture_test_reset();
        ram_.assign(kPsxRamSize, 0);
        exec_.assign(kInterpWordBitmapWords, 0);
        dispatch_.assign(kInterpWordBitmapWords, 0);
        path_ = (folder_.path() / "caps" / "overlay_captures.json").string();
        // Only the parent folder is made here; the capture file and the ".d" folder beside it come
        // from the commits.
        std::filesystem::create_directories(folder_.path() / "caps");
        ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    }
    void TearDown() override { overlay_capture_test_reset(); }

    // Takes a RAM offset, not a 0x80000000 address. An entry is marked as executed too, so the
    // dispatch bitmap stays a subset of the executed one.
    void mark(uint32_t offset, bool entry)
    {
        interp_word_bit_set(exec_.data(), offset);
        if (entry)
            interp_word_bit_set(dispatch_.data(), offset);
    }
    std::string json_for(uint32_t lo, uint32_t hi)
    {
        uint32_t pages[kInterpPageBitmapWords];
        // The last argument widens the selection to neighbouring pages. Pages without executed
        // words add no region of their own, but the selection has to be made before the JSON step,
        // which takes it as input.
        capture_executed_pages(pages, kInterpPageBitmapWords, exec_.data(), lo, hi, true);
        std::string text;
        write_json_snapshot(&text, kInterpPageBitmapWords, pages, dispatch_.data(), exec_.data(), ram_.data());
        return text;
    }
    // Selects over the whole of RAM and returns the signature of the JSON text, which also names
    // the history file. Callers treat 0 as failure. seq orders the commits: a lower one does not
    // replace the capture file written by a higher one.
    uint64_t commit(uint64_t seq)
    {
        uint32_t pages[kInterpPageBitmapWords];
        capture_executed_pages(pages, kInterpPageBitmapWords, exec_.data(), 0, kPsxRamSize, true);
        return write_and_commit_snapshot(kInterpPageBitmapWords, pages, dispatch_.data(), exec_.data(), ram_.data(),
                                         kCaptureReasonAutocap, seq);
    }
    // A file that cannot be opened gives an empty string, so a missing file shows up as a failed
    // comparison and not as an exception.
    static std::string read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string hex16(uint64_t v)
    {
        // Sixteen hex digits and the terminating zero. Upper case and zero padding must match the
        // history file names exactly, since the tests build paths from this text.
        char text[17];
        std::snprintf(text, sizeof text, "%016llX", (unsigned long long)v);
        return text;
    }
    size_t history_files() const
    {
        // The iterator throws when the ".d" folder does not exist, so call this only after a
        // commit or after creating the folder.
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(path_ + ".d"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    corvane_test::TempFolder folder_{"corvane_capture"};
    std::vector<uint8_t> ram_;
    std::vector<uint32_t> exec_, dispatch_;
    std::string path_;
};

TEST_F(CaptureFileTest, EmptyCaptureIsBracketsAroundAnEmptyLine)
{
    EXPECT_EQ(json_for(0, kPsxRamSize), "[\n\n]\n");
}

TEST_F(CaptureFileTest, RegionObjectHasTheFixedLayout)
{
    // Two executed words in page 0x100, the second a dispatch entry. The widened neighbours hold no
    // evidence, so the region is that page plus the word after it.
    const uint32_t base = 0x100000;
    // Non-zero bytes at the start make the encoded text depend on the region beginning at the
    // right RAM offset; the rest of the page is zeros.
    ram_[base] = 0x01;
    ram_[base + 1] = 0x02;
    ram_[base + 2] = 0x03;
    mark(base, false);
    mark(base + 8, true);
    const std::string text = json_for(base, base + kCapturePageSize);
    // One page of 4096 bytes plus the following word gives the 4100 of the "size" line. The extra
    // char holds the terminator, as the buffer is used as a C string below.
    std::vector<char> b64(platform::base64_chars(kCapturePageSize + 4) + 1);
    platform::base64_encode(ram_.data() + base, kCapturePageSize + 4, b64.data());
    const std::string expected = std::string("[\n  {\n") +
                                 "    \"schema\": \"corvane overlay capture v2\",\n"
                                 "    \"load_addr\": \"0x80100000\",\n"
                                 "    \"size\": 4100,\n"
                                 "    \"bytes_b64\": \"" + b64.data() + "\",\n"
                                 "    \"executed_pcs\": [\"0x80100000\", \"0x80100008\"],\n"
                                 "    \"dispatch_entry_pcs\": [\"0x80100008\"],\n"
                                 "    \"function_entry_pcs\": [],\n"
                                 "    \"seeds\": [\"0x80100008\"]\n"
                                 "  }\n]\n";
    EXPECT_EQ(text, expected);
}

TEST_F(CaptureFileTest, SizeRuleAndSplitsAtLowRamAndTheRegionFloor)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> executed;  // RAM offsets
        std::vector<std::pair<uint32_t, uint32_t>> regions;  // load offset, size
    };
    // The floor is a variable that another test changes, so the cases are worked out from its
    // current value.
    const uint32_t floor = g_overlay_region_floor;
    // In the split cases the two pages are adjacent and would otherwise form one run. Each object
    // still gets its own word after the end, so the object at 0xF000 is 4100 bytes long and
    // repeats the first word of the one at 0x10000.
    const std::vector<Case> cases = {
        {"a run reaching the end of RAM has no extra word", {kPsxRamSize - 2 * kCapturePageSize, kPsxRamSize - 4}, {{kPsxRamSize - 2 * kCapturePageSize, 2 * kCapturePageSize}}},
        {"any other run ends with the word after it", {0x150000}, {{0x150000, kCapturePageSize + 4}}},
        {"pages on both sides of 0x10000 are two objects", {0xF000, 0x10000},
         {{0xF000, kCapturePageSize + 4}, {0x10000, kCapturePageSize + 4}}},
        {"pages on both sides of the region floor are two objects", {floor - kCapturePageSize, floor},
         {{floor - kCapturePageSize, kCapturePageSize + 4}, {floor, kCapturePageSize + 4}}},
    };
    for (const Case& c : cases) {
        // Each case starts without evidence from the one before. dispatch_ needs no clearing
        // because no case marks an entry.
        std::fill(exec_.begin(), exec_.end(), 0);
        for (uint32_t off : c.executed)
            mark(off, false);
        // The exact pages, not widened, so only pages with evidence are selected.
        uint32_t pages[kInterpPageBitmapWords];
        capture_executed_pages(pages, kInterpPageBitmapWords, exec_.data(), 0, kPsxRamSize, false);
        std::string text;
        write_json_snapshot(&text, kInterpPageBitmapWords, pages, dispatch_.data(), exec_.data(), ram_.data());
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (size_t at = text.find("\"load_addr\": \""); at != std::string::npos; at = text.find("\"load_addr\": \"", at + 1)) {
            // The searched key is 14 characters long, and the 10 after it are the address, such as
            // 0x80150000. The mask turns it back into the RAM offset 0x150000 that the cases use.
            const uint32_t addr = uint32_t(std::stoul(text.substr(at + 14, 10), nullptr, 16));
            const size_t size_at = text.find("\"size\": ", at);
            // The key is 8 characters long; stoul stops at the comma after the number.
            found.emplace_back(addr & kCaptureRamMask, uint32_t(std::stoul(text.substr(size_at + 8))));
        }
        // Compares the order as well, so objects must be written by ascending address.
        EXPECT_EQ(found, c.regions) << c.what;
    }
}

TEST_F(CaptureFileTest, RegionFloorOutsideRamWritesEachPageOnce)
{
    // Restored at the end because the floor is global. The checks in between are EXPECTs, which do
    // not leave the function, so the restore is reached even when one fails.
    const uint32_t saved = g_overlay_region_floor;
    mark(0x5000, false);
    mark(0x1F0000, false);
    for (uint32_t floor : {0u, 0x300000u}) {
        g_overlay_region_floor = floor;
        const std::string text = json_for(0, kPsxRamSize);
        size_t objects = 0;
        for (size_t at = text.find("\"schema\""); at != std::string::npos; at = text.find("\"schema\"", at + 1))
            ++objects;
        EXPECT_EQ(objects, 2u) << std::hex << floor;
    }
    g_overlay_region_floor = saved;
}

TEST_F(CaptureFileTest, HistoryKeepsEachContentOnceAndLogsEachChange)
{
    // The space and the dot in the game id come out as underscores in the log, as SZZZ_123_45.
    overlay_capture_configure_history(1, nullptr, "SZZZ 123.45");
    mark(0x120000, true);
    const uint64_t first = commit(1);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(commit(2), first);  // the same content again
    EXPECT_EQ(history_files(), 1u);
    ram_[0x120000] = 0x55;
    const uint64_t second = commit(3);
    ASSERT_NE(second, first);
    ram_[0x120000] = 0;
    EXPECT_EQ(commit(4), first);  // back to the first content: logged again, stored once
    EXPECT_EQ(history_files(), 2u);

    const std::string log = read(folder_.path() / "caps" / "overlay_captures.addendum.jsonl");
    // Four commits, three lines: sequence 1 is new, 2 repeats it and is not logged, 3 changes a
    // byte, and 4 is a change back.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
    EXPECT_NE(log.find("\"schema\":\"corvane overlay capture addendum v1\",\"game\":\"SZZZ_123_45\""), std::string::npos);
    EXPECT_NE(log.find("\"sequence\":3,\"reason\":\"autocap\""), std::string::npos);
    EXPECT_NE(log.find("\"captures\":[{\"schema\":\"corvane overlay capture v2\",\"load_addr\":\"0x80120000\""), std::string::npos);
    // The capture file follows the latest commit, so after the change back it equals the history
    // file of the first content.
    EXPECT_EQ(read(path_), read(path_ + ".d/" + hex16(first) + ".json"));
}

TEST_F(CaptureFileTest, SameSignatureWithOtherBytesTakesTheNextSuffixAndOlderNeverReplacesNewer)
{
    mark(0x130000, false);
    std::string text;
    uint32_t pages[kInterpPageBitmapWords];
    capture_executed_pages(pages, kInterpPageBitmapWords, exec_.data(), 0, kPsxRamSize, true);
    write_json_snapshot(&text, kInterpPageBitmapWords, pages, dispatch_.data(), exec_.data(), ram_.data());
    // Works out the signature commit will arrive at, from the same bitmaps and RAM, so that the
    // history name can be occupied beforehand.
    const uint64_t sig = capture_file_sig(text.data(), text.size());
    const std::string plain = path_ + ".d/" + hex16(sig) + ".json";
    const std::string first_suffix = path_ + ".d/" + hex16(sig) + "-1.json";
    std::filesystem::create_directories(path_ + ".d");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // commit looks at the folder.
    std::ofstream(plain, std::ios::binary) << "other bytes under the same signature";

    ASSERT_EQ(commit(5), sig);
    EXPECT_EQ(read(first_suffix), text);
    EXPECT_EQ(read(plain), "other bytes under the same signature");
    EXPECT_EQ(read(path_), text);

    ram_[0x130000] = 0x77;
    EXPECT_NE(commit(4), 0u);  // older than the file's content: history only
    EXPECT_EQ(read(path_), text);
    // The planted file, its "-1" neighbour and the content of sequence 4. The ".d" folder fills
    // although this test never calls overlay_capture_configure_history, which sets up the addendum
    // log and the persist copies.
    EXPECT_EQ(history_files(), 3u);
}

TEST_F(CaptureFileTest, AddendumWithoutFinalLineFeedGetsOneAndPersistCopiesAreNamedBySession)
{
    const std::filesystem::path persist = folder_.path() / "persist";
    std::filesystem::create_directories(persist);
    const std::filesystem::path log = folder_.path() / "caps" / "overlay_captures.addendum.jsonl";
    // Without a line feed in between, the appended record would share a line with this one and
    // neither could be read as a line of JSON.
    std::ofstream(log, std::ios::binary) << "{\"earlier\":1}";
    overlay_capture_configure_history(1, persist.c_str(), "");
    mark(0x140000, true);
    const uint64_t sig = commit(1);
    ASSERT_NE(sig, 0u);
    const std::string text = read(log);
    EXPECT_EQ(text.rfind("{\"earlier\":1}\n{\"schema\":\"corvane overlay capture addendum v2\",\"game\":\"UNKNOWN\"", 0), 0u);
    size_t copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(persist)) {
        const std::string name = e.path().filename().string();
        const std::string tail = "_0001_" + hex16(sig) + ".json";
        // Only the start and the tail of the name are checked; the part between them is left open.
        EXPECT_EQ(name.rfind("UNKNOWN_", 0), 0u);
        EXPECT_NE(name.find(tail), std::string::npos);
        EXPECT_EQ(read(e.path()), read(path_));
        ++copies;
    }
    EXPECT_EQ(copies, 1u);
}

TEST_F(CaptureFileTest, PathsTooLongAreRefusedAndABareNameLogsInTheCurrentFolder)
{
    // The longest accepted path is 767 characters, which leaves room for a terminator in 768.
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
    ASSERT_EQ(overlay_capture_set_path("bare.json"), 1);
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, nullptr, "G");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: durable overlay capture history enabled (./overlay_captures.addendum.jsonl)\n");
}

// A folder for the capture file: "overlay_captures.json" in it, "." without one, and a path too long
// for the store cut rather than refused; both names do the same.
TEST_F(CaptureFileTest, AnOutputFolderHoldsTheCaptureFile)
{
    for (void (*set)(const char*) : {overlay_capture_set_out_dir, overlay_capture_init}) {
        const std::filesystem::path out = folder_.path() / "out";
        // Removed on each pass, so the file written through the first function cannot satisfy the
        // check on the second.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        set(out.c_str());
        mark(0x150000, true);
        ASSERT_NE(commit(1), 0u);
        EXPECT_NE(read(out / "overlay_captures.json").find("\"load_addr\": \"0x80150000\""), std::string::npos);

        const struct {
            const char* dir;
            const char* addendum;
        } cases[] = {
            {nullptr, "./overlay_captures.addendum.jsonl"},
            {"d", "d/overlay_captures.addendum.jsonl"},
        };
        for (const auto& c : cases) {
            set(c.dir);
            // The message printed when history is enabled shows the log path derived from the
            // capture path, so the path has to be set first and the output captured before the
            // call.
            testing::internal::CaptureStdout();
            overlay_capture_configure_history(1, nullptr, "G");
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      std::string("corvane: durable overlay capture history enabled (") + c.addendum + ")\n");
        }
        // 2 + 780 characters of folder: the path keeps its first 767, so the folder is still "d".
        set(("d/" + std::string(780, 'a')).c_str());
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, nullptr, "G");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "corvane: durable overlay capture history enabled (d/overlay_captures.addendum.jsonl)\n");
        overlay_capture_configure_history(0, nullptr, "G");
    }
}

// The preservation step before a CD-ROM load: pages without executed words keep their evidence and
// nothing is written; executed pages are snapshotted for the preserve writer and then cleared.
TEST_F(CaptureFileTest, LoadOverExecutedPagesPreservesThenClearsTheirEvidence)
{
    corvane_test::TempFolder bios("corvane_overlay");
    memory_init(bios.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    fntrace_set_game_range(kGameEntry, 0);
    CPUState cpu{};
    fntrace_maybe_mark_game_started(&cpu, kGameEntry);
    overlay_capture_set_enabled(1);
    const std::vector<uint8_t> bytes(16, 0x11);
    overlay_capture_on_dma(0x160000, 16, bytes.data());  // becomes active
    ASSERT_EQ(overlay_capture_active(), 1);

    // This test uses the runtime's global bitmaps, not exec_ and dispatch_, and earlier tests in
    // the process may have left bits in them.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    interp_word_bit_set(g_dirty_ram_exec_pc_bitmap, 0x170010);
    interp_word_bit_set(g_dirty_ram_dispatch_pc_bitmap, 0x170010);
    // The executed page has a bitmap of its own beside the two word bitmaps; all three must agree
    // before the load and be cleared together after it.
    interp_page_bit_set(0x170010);
    memory_get_ram_ptr()[0x170010] = 0x42;

    overlay_capture_before_dma(0x160000, 0x800);  // nothing executed there
    EXPECT_TRUE(interp_word_bit(g_dirty_ram_exec_pc_bitmap, 0x170010));
    overlay_capture_before_dma(0x170000, 0x800);
    EXPECT_FALSE(interp_word_bit(g_dirty_ram_exec_pc_bitmap, 0x170010));
    EXPECT_FALSE(interp_word_bit(g_dirty_ram_dispatch_pc_bitmap, 0x170010));
    // Offset 0x170010 lies in page 0x170, which is 368: bit 16 of bitmap word 11.
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0x170 / 32] & (1u << (0x170 % 32)), 0u);

    // The file is written by a background writer, so reading before this wait could find it
    // missing. The evidence is already cleared by now; the entry found below comes from the
    // snapshot.
    overlay_capture_wait_pending();  // the preserve writer commits its queue before it ends
    const std::string text = read(path_);
    EXPECT_NE(text.find("\"dispatch_entry_pcs\": [\"0x80170010\"]"), std::string::npos);
    EXPECT_EQ(history_files(), 1u);
}

}  // namespace
