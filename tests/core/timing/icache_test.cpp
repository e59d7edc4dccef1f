// Instruction-cache hits, misses, line fills, uncached fetches and the shadow replay.
#include "runtime/core/psx_icache.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

// Starts each test with a reset cache that is switched on, and measures a fetch by the cycles it
// adds to the count.
class IcacheTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        psx_icache_reset();
        g_psx_icache_active = 1;
        psx_devices_service_to_now();
    }

    uint64_t fetch(uint32_t pc)
    {
        const uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu_, pc);
        return psx_get_cycle_count() - before;
    }
};

struct FetchCase {
    const char* name;
    std::vector<uint32_t> pcs;
    // Cycles expected for the fetch at the same position in pcs.
    std::vector<uint64_t> charges;
};

class FetchSequenceTest : public IcacheTest, public ::testing::WithParamInterface<FetchCase> {};

// The fetches of a case share one cache, so each charge depends on those before it. A miss costs 3
// cycles plus one for each word from the fetched one to the end of its four-word line: 7 at offset
// 0, 5 at offset 8, 4 at offset 12. Words before the fetched one stay invalid, so going back to
// them misses again.
TEST_P(FetchSequenceTest, ChargesEachFetch)
{
    const FetchCase& c = GetParam();
    std::vector<uint64_t> charges;
    for (uint32_t pc : c.pcs)
        charges.push_back(fetch(pc));
    EXPECT_EQ(charges, c.charges);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FetchSequenceTest,
    ::testing::Values(
        FetchCase{"line_fill_then_hits", {0x80010000, 0x80010004, 0x8001000C, 0x80010000}, {7, 0, 0, 0}},
        FetchCase{"fill_from_mid_line", {0x80010008, 0x8001000C, 0x80010000, 0x80010004}, {5, 0, 7, 0}},
        FetchCase{"last_word_of_line", {0x8001000C, 0x80010008}, {4, 5}},
        FetchCase{"uncached_always_misses", {0xBFC00000, 0xBFC00000, 0xA0010000}, {4, 4, 4}},
        FetchCase{"kuseg_and_kseg0_are_different_tags", {0x80010000, 0x00010000, 0x80010000}, {7, 7, 7}},
        FetchCase{"same_index_other_page", {0x80010000, 0x80011000, 0x80010004}, {7, 7, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcacheTest, UncachedFetchChangesNoTag)
{
    // The address has zero low bits, so entry 0 is the one a cached fetch would have changed.
    const uint32_t before = g_psx_icache_tv[0];
    fetch(0xBFC00000);
    EXPECT_EQ(g_psx_icache_tv[0], before);
}

TEST_F(IcacheTest, SwitchedOffChargesNothing)
{
    g_psx_icache_active = 0;
    EXPECT_EQ(fetch(0x80010000), 0u);
    EXPECT_EQ(fetch(0xBFC00000), 0u);
}

// A miss clears both the countdown and the slot, so later instructions get no more free cycles
// from the load of r5.
TEST_F(IcacheTest, MissEndsAPendingLoadOverlap)
{
    cpu_.ld_slot = 5;
    cpu_.ld_countdown[5] = 4;
    fetch(0x80010000);
    EXPECT_EQ(cpu_.ld_countdown[5], 0u);
    EXPECT_EQ(cpu_.ld_slot, 0u);
}

TEST_F(IcacheTest, LockstepReplayFetchesFromTheRecordedTags)
{
    // Keeps the tags as they are before the run, with this line still cold.
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(fetch(0x80010000), 7u);  // the recorded run warms the line
    ls_set_replay_active(1);
    // This address shares its cache index with 0x80010000, so a changed tag would make the last
    // fetch below miss.
    EXPECT_EQ(fetch(0x80020000), 0u);  // a replay without shadow replay changes nothing
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1);  // so the replay's charges count
    EXPECT_EQ(fetch(0x80010000), 7u);  // the replay starts from the tags the run started from
    psx_cycle_replay_end();
    psx_icache_shadow_replay_end();
    ls_set_replay_active(0);
    EXPECT_EQ(fetch(0x80010000), 0u);  // the live tags are back
    // Once the replay is over, another one cannot begin.
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}

}  // namespace
}  // namespace timing_test
