// Data-shard bookkeeping: the shard folder under its cache root, and what a capture records and
// what poisons it.
#include <gtest/gtest.h>

#include <string>

#include "platform/byte_io.h"
#include "runtime/core/memory.h"
#include "runtime/hle/data_shard_folder.h"
#include "runtime/hle/data_shards.h"
#include "tests/hle/hle_fixture.h"

namespace {

using hle_test::GuestTest;

// The text is a run of JSON members without the enclosing braces. Its length must stay below the
// 1024 bytes of the buffer, so a statistics text that outgrows it fails here and not as a missing
// member in some later test.
std::string ds_stats()
{
    char buf[1024];
    const int n = ds_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof buf));
    return buf;
}
// Finds the member by its quoted name and colon, so a name that is only part of a longer one does
// not match. std::stoull then stops at the first character that is no digit. This works for number
// members only: a quoted value such as that of last_key would make it throw.
uint64_t ds_stat(const char* name)
{
    const std::string text = ds_stats();
    const std::string key = std::string("\"") + name + "\":";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size()));
}

// The counters run on from test to test in one process, so the tests compare a value taken before
// the action with one taken after it.
class DataShardTest : public GuestTest {
protected:
    void SetUp() override
    {
        GuestTest::SetUp();
        ds_set_enabled(1);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early, possibly with a capture still open. Ending
        // it here keeps the next test's ds_capture_begin from being refused.
        ds_capture_end();
        ds_set_enabled(0);
        GuestTest::TearDown();
    }
};

TEST_F(DataShardTest, FolderIsMadeUnderTheRoot)
{
    const std::filesystem::path root = folder_.path() / "cache";
    ASSERT_TRUE(ds_init(root, "SZZZ_123.45"));
    EXPECT_EQ(ds_cache_dir(), root / "SZZZ_123.45" / "datashards");
    EXPECT_TRUE(std::filesystem::is_directory(ds_cache_dir()));

    // A long name is kept whole rather than cut short.
    const std::string part(200, 'g');
    // Six parts of 200 characters and five slashes make 1205, while each single folder name stays
    // within the usual limit of 255.
    const std::string deep = part + "/" + part + "/" + part + "/" + part + "/" + part + "/" + part;
    ASSERT_TRUE(ds_init(root, deep));
    EXPECT_EQ(ds_cache_dir(), root / deep / "datashards");
    EXPECT_GT(ds_cache_dir().native().size(), 1023u);
    EXPECT_TRUE(std::filesystem::is_directory(ds_cache_dir()));
}

TEST_F(DataShardTest, NamesThatLeaveTheRootAreRefused)
{
    const std::filesystem::path root = folder_.path() / "cache";
    // With the root at cache, both "../outside" and "game/../../outside" would land in the folder
    // beside it, which is checked after the loop. An absolute name would replace the root
    // altogether when the paths are joined.
    for (const char* name : {"", "../outside", "game/../../outside", "/tmp/outside", "..\\outside"}) {
        // A good name first gives the folder a value, so the empty folder afterwards shows that a
        // refused call clears the old one.
        ASSERT_TRUE(ds_init(root, "ok"));
        EXPECT_FALSE(ds_init(root, name)) << name;
        EXPECT_TRUE(ds_cache_dir().empty()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "outside"));

    // A file where the folder must go.
    std::ofstream(folder_.path() / "blocked") << "x";
    EXPECT_FALSE(ds_init(folder_.path() / "blocked", "game"));
    EXPECT_TRUE(ds_cache_dir().empty());
}

TEST_F(DataShardTest, CaptureRecordsFirstReadsWritesAndPages)
{
    // Written before the capture begins, because a write over the bus would be noted. The word
    // lies in memory as 11 22 33 44, hence the first reads 0x11 at 0x1000 and 0x44 at 0x1003.
    set_word(0x80001000, 0x44332211);
    memory_get_scratchpad_ptr()[0x10] = 0x5A;
    const uint64_t armed = ds_stat("captures_armed");
    ASSERT_TRUE(ds_capture_begin(0x80045678));
    EXPECT_EQ(g_ds_recording, 1);
    EXPECT_FALSE(ds_capture_begin(0x80045679)) << "one capture at a time";

    ds_note_read(0x80001000, 4);
    platform::le_put_u32(memory_get_ram_ptr() + 0x1000, 0xAABBCCDD);  // behind the bus, which would note a write
    ds_note_read(0xA0001000, 2);   // already read: the first value stays
    ds_note_write(0x00001002, 2);  // the KUSEG view of the same bytes
    ds_note_write(0x80001FFE, 4);  // across a page boundary
    ds_note_read(0x80001FFE, 1);   // written first: not a read
    ds_note_read(0x1F800010, 1);   // scratchpad
    ds_note_read(0xBFC00000, 4);   // ROM: ignored
    ds_note_read(0x80601000, 1);   // a RAM mirror folds to 2 MiB

    const DsCaptureResult result = ds_capture_end();
    EXPECT_EQ(g_ds_recording, 0);
    EXPECT_FALSE(result.poisoned);
    // Reads and writes of a byte count separately: 4 bytes read at 0x1000, 2 of them written, 4
    // written across the page boundary, 1 read in the scratchpad. The mirror read at 0x601000
    // folds to 0x1000, which is already recorded, and adds nothing.
    EXPECT_EQ(result.touched_bytes, 4u + 2 + 4 + 1);
    EXPECT_EQ(result.touched_pages, 3u) << "two RAM pages and the scratchpad";
    EXPECT_EQ(ds_capture_first_read(0x1000), 0x11);
    EXPECT_EQ(ds_capture_first_read(0x1003), 0x44);
    EXPECT_EQ(ds_capture_byte_flags(0x1002), kDsByteRead | kDsByteWritten);
    EXPECT_EQ(ds_capture_byte_flags(0x1FFE), kDsByteWritten);
    EXPECT_EQ(ds_capture_byte_flags(0x2001), kDsByteWritten);
    EXPECT_EQ(ds_capture_first_read(kDsScratchpadOffset + 0x10), 0x5A);
    EXPECT_EQ(ds_stat("captures_armed"), armed + 1);
    EXPECT_EQ(ds_stats().find("\"last_key\":\"0x80045678\""), ds_stats().find("\"last_key\""));

    // The next capture starts clean.
    ASSERT_TRUE(ds_capture_begin(1));
    EXPECT_EQ(ds_capture_byte_flags(0x1002), 0);
    EXPECT_EQ(ds_capture_end().touched_bytes, 0u);
}

TEST_F(DataShardTest, PoisonCauses)
{
    struct Case {
        const char* counter;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own trigger.
        void (*note)();
    } cases[] = {
        {"poison_mmio", [] { ds_note_read(0x1F801814, 4); }},
        {"poison_mmio", [] { ds_note_write(0xBF801070, 2); }},
        {"poison_mmio", [] { ds_note_mmio(); }},
        {"poison_dma", [] { ds_note_dma_write(); }},
        {"poison_thread", [] { ds_note_thread_switch(); }},
    };
    for (const Case& c : cases) {
        // Read afresh for every row, since three rows raise the same counter.
        const uint64_t count = ds_stat(c.counter);
        const uint64_t poisoned = ds_stat("captures_poisoned");
        ASSERT_TRUE(ds_capture_begin(0x80040000));
        c.note();
        ds_note_read(0x80001000, 4);  // nothing more is recorded once poisoned
        const DsCaptureResult result = ds_capture_end();
        EXPECT_TRUE(result.poisoned) << c.counter;
        EXPECT_EQ(result.touched_bytes, 0u) << c.counter;
        EXPECT_EQ(ds_stat(c.counter), count + 1) << c.counter;
        EXPECT_EQ(ds_stat("captures_poisoned"), poisoned + 1) << c.counter;
    }
    EXPECT_NE(ds_stats().find("\"last_poison_key\":\"0x80040000\""), std::string::npos);
}

TEST_F(DataShardTest, BudgetPoisonsAHugeCapture)
{
    const uint64_t budget = ds_stat("poison_budget");
    ASSERT_TRUE(ds_capture_begin(2));
    // The four spans would come to 0x400800 bytes, reads and writes counted apart. The capture
    // stops at 0x400001, the first count above 4 MiB, which falls inside the write of RAM.
    ds_note_read(0x80000000, kPsxRamSize);
    ds_note_read(0x1F800000, kPsxScratchpadSize);
    ds_note_write(0x80000000, kPsxRamSize);
    ds_note_write(0x1F800000, kPsxScratchpadSize);
    const DsCaptureResult result = ds_capture_end();
    EXPECT_TRUE(result.poisoned);
    EXPECT_EQ(result.touched_bytes, 0x400001u);
    EXPECT_EQ(ds_stat("poison_budget"), budget + 1);
}

TEST_F(DataShardTest, HooksIdleWithoutACapture)
{
    ds_note_dma_write();
    ds_note_read(0x1F801814, 4);
    EXPECT_EQ(ds_capture_end().touched_bytes, 0u);
    ds_set_enabled(0);
    EXPECT_FALSE(ds_capture_begin(3)) << "captures need the switch";
    EXPECT_EQ(g_ds_recording, 0);
    // rfind with position 0 tests for a prefix. The text is compared only up to captures_armed,
    // whose value depends on the tests that ran before.
    EXPECT_EQ(ds_stats().rfind("\"enabled\":0,\"enters\":0,\"replays\":0,\"captures_armed\":", 0), 0u);
}

}  // namespace
