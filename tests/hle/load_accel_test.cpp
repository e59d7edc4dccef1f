// The vsync-query shortcut on synthetic guest variables: its guards and their counters, the
// routine's effect, and the horizon skip with its fallbacks. The CD-ROM's load state and the device
// event distances come from the test (the linker hands their calls to the wrappers below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/hle/load_accel.h"
#include "runtime/interp/precise_slice.h"
#include "tests/hle/hle_fixture.h"

namespace {

// What the wrapped services answer; a negative value lets the real one answer.
int g_load_in_progress = -1;
// Signed and 64 bits wide, so that every 32-bit distance can be given and -1 still stands apart.
int64_t g_next_event = -1;
int64_t g_cdrom_irq = -1;

}  // namespace

extern "C" {
// With the linker's wrap option, calls to a symbol go to its __wrap_ name, and the __real_ name
// reaches the original. The names hold the mangled C++ form, parameter types included, so a
// changed signature of a service needs new names here. extern "C" keeps the compiler from mangling
// them a second time.
int __real__Z22cdrom_load_in_progressv();
uint32_t __real__Z20cycles_to_next_eventv();
uint32_t __real__Z19cdrom_cycles_to_irqj(uint32_t i_mask);

int __wrap__Z22cdrom_load_in_progressv()
{
    return g_load_in_progress >= 0 ? g_load_in_progress : __real__Z22cdrom_load_in_progressv();
}
uint32_t __wrap__Z20cycles_to_next_eventv()
{
    return g_next_event >= 0 ? uint32_t(g_next_event) : __real__Z20cycles_to_next_eventv();
}
uint32_t __wrap__Z19cdrom_cycles_to_irqj(uint32_t i_mask)
{
    return g_cdrom_irq >= 0 ? uint32_t(g_cdrom_irq) : __real__Z19cdrom_cycles_to_irqj(i_mask);
}
}

namespace {

using hle_test::GuestTest;

inline constexpr uint32_t kFunc = 0x80040000;
// Guest variables: the first two hold the addresses of hardware registers, the third holds a timer
// value itself.
inline constexpr uint32_t kGpustatPtr = 0x80100000, kTimer1Ptr = 0x80100004, kTimer1Cache = 0x80100008;
inline constexpr uint32_t kCounter = 0x8010000C;
// Return addresses of the calls. query() puts one in ra, and the shortcut decides by it whether
// the call may skip ahead.
inline constexpr uint32_t kHorizonSite = 0x80050010, kExtraSite = 0x80050020, kPlainSite = 0x80050030;

// The site lists are set once for the process, as the shell does at start-up.
class Sites : public ::testing::Environment {
public:
    // The tests have no call that takes a site off a list, so whatever is added stays for the rest
    // of the process.
    void SetUp() override
    {
        psx_vsync_query_hle_add_event_horizon_site(kHorizonSite);
        psx_vsync_query_hle_add_extra_event_horizon_site(kExtraSite);
    }
};
// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* const kSites = ::testing::AddGlobalTestEnvironment(new Sites);

// The statistics as one text and one member of it.
std::string stats()
{
    char buf[512];
    const int n = psx_vsync_query_hle_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof buf));
    return buf;
}
// The same lookup as for any number member: quoted name, colon, digits up to the next other
// character. A missing name is reported as a failure and gives 0.
uint64_t stat(const char* name)
{
    const std::string text = stats();
    const std::string key = std::string("\"") + name + "\":";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size()));
}

// Settings, switches and wrapped answers are global to the process, so each test starts by setting
// them again instead of relying on what the last one left.
class VsyncQueryTest : public GuestTest {
protected:
    void SetUp() override
    {
        GuestTest::SetUp();
        // Zero, unlike -1, is an answer: the shortcut is told that no load runs and the real drive
        // is not asked. Tests that want a skip set it to 1.
        g_load_in_progress = 0;
        g_next_event = -1;
        g_cdrom_irq = -1;
        g_precise_mode = 0;
        PsxVsyncQuerySettings settings;
        settings.func = kFunc;
        settings.counter_addr = kCounter;
        settings.gpustat_ptr_addr = kGpustatPtr;
        settings.timer1_ptr_addr = kTimer1Ptr;
        settings.timer1_cache_addr = kTimer1Cache;
        psx_vsync_query_hle_apply(settings);
        psx_vsync_query_hle_set_enabled(1);
        psx_vsync_query_hle_set_horizon_enabled(1);
        psx_vsync_query_hle_set_extra_horizon_enabled(1);
        // The shortcut accepts only these two register addresses in the pointer variables. Any
        // other value makes it fall back, as the guard test shows.
        set_word(kGpustatPtr, 0x1F801814);
        set_word(kTimer1Ptr, 0x1F801110);
        set_word(kTimer1Cache, 0x1234);
        set_word(kCounter, 417);
    }

    void TearDown() override
    {
        // Back to -1, so that the real services answer again for whatever runs next in this
        // process.
        g_load_in_progress = -1;
        g_next_event = -1;
        g_cdrom_irq = -1;
        GuestTest::TearDown();
    }

    // One VSync(-1) call from site, from a settled load-delay scoreboard; the cycles it took in *cycles.
    int32_t query(uint32_t site, uint64_t* cycles = nullptr, uint32_t arg = 0xFFFFFFFF)
    {
        // Load-delay state left by an earlier call could change the cycle count, and the tests
        // compare counts exactly. Every query therefore starts from the same state.
        std::memset(cpu_.ld_countdown, 0, sizeof cpu_.ld_countdown);
        cpu_.ld_slot = 0;
        cpu_.ld_last_target = 0;
        cpu_.ld_pending_target = kPsxLdNoRegister;
        cpu_.ld_pending_delay = 0;
        cpu_.gpr[kPsxRegA0] = arg;
        cpu_.gpr[kPsxRegRa] = site;
        // A call that is taken sets pc to the site, so a pc still at 0 afterwards shows that
        // nothing ran.
        cpu_.pc = 0;
        const uint64_t before = psx_get_cycle_count();
        const int32_t taken = psx_vsync_query_hle_try(&cpu_, kFunc);
        // Batched cycles must be in the count before it is read. The flush also leaves none
        // pending that the next query would be charged for.
        psx_cyc_batch_flush();
        if (cycles != nullptr)
            *cycles = psx_get_cycle_count() - before;
        return taken;
    }

    // The cost of the routine alone (with the instruction cache warm).
    uint64_t routine_cycles()
    {
        uint64_t cycles = 0;
        // The first call only fills the instruction cache, and the second is measured. Call this
        // before a load is announced, so that no skip can enter the figure.
        EXPECT_EQ(query(kPlainSite), 1);
        EXPECT_EQ(query(kPlainSite, &cycles), 1);
        return cycles;
    }
};

TEST_F(VsyncQueryTest, RunsTheQueryPathAndReturnsToTheCaller)
{
    // Marks in s0 and s1, which the routine saves and restores: they must come back in the
    // registers and also be found in the frame.
    cpu_.gpr[16] = 0x16161616;
    cpu_.gpr[17] = 0x17171717;
    const uint64_t handled = stat("handled");
    ASSERT_EQ(query(kPlainSite), 1);
    EXPECT_EQ(cpu_.pc, kPlainSite);
    EXPECT_EQ(cpu_.gpr[kPsxRegV0], 417u) << "the counter";
    EXPECT_EQ(cpu_.gpr[3], 0x1234u) << "v1 keeps the timer-1 cache";
    EXPECT_EQ(cpu_.gpr[16], 0x16161616u);
    EXPECT_EQ(cpu_.gpr[17], 0x17171717u);
    EXPECT_EQ(cpu_.gpr[kPsxRegRa], kPlainSite);
    EXPECT_EQ(cpu_.gpr[kPsxRegSp], hle_test::kStackTop);
    // The frame the routine saved its registers in.
    EXPECT_EQ(word(hle_test::kStackTop - 32 + 24), kPlainSite);
    EXPECT_EQ(word(hle_test::kStackTop - 32 + 20), 0x17171717u);
    EXPECT_EQ(word(hle_test::kStackTop - 32 + 16), 0x16161616u);
    // Instructions are 4 bytes long, so the last store is the eighth instruction of the routine.
    EXPECT_EQ(g_debug_last_store_pc, kFunc + 28);
    EXPECT_EQ(stat("handled"), handled + 1);
}

TEST_F(VsyncQueryTest, GuardsFallBackToTheGeneratedRoutine)
{
    const uint64_t calls = stat("calls");
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc + 4), 0) << "another function";
    // Another address is turned away before the call counter, so it is not part of the five calls
    // counted below.
    EXPECT_EQ(stat("calls"), calls);

    const uint64_t mode = stat("fallback_mode");
    EXPECT_EQ(query(kPlainSite, nullptr, 0), 0) << "VSync(0) waits: not a query";
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(query(kPlainSite), 0);
    psx_vsync_query_hle_set_enabled(1);
    // Two falls: one for the argument 0, one for the switch being off.
    EXPECT_EQ(stat("fallback_mode"), mode + 2);

    const uint64_t diagnostic = stat("fallback_diagnostic");
    g_precise_mode = 1;
    EXPECT_EQ(query(kPlainSite), 0);
    g_precise_mode = 0;
    EXPECT_EQ(stat("fallback_diagnostic"), diagnostic + 1);

    const uint64_t layout = stat("fallback_layout");
    set_word(kGpustatPtr, 0x1F801810);
    EXPECT_EQ(query(kPlainSite), 0);
    // The first pointer is put right again, so that the second fall can come from the timer
    // pointer alone.
    set_word(kGpustatPtr, 0x1F801814);
    set_word(kTimer1Ptr, 0x1F801100);
    EXPECT_EQ(query(kPlainSite), 0);
    EXPECT_EQ(stat("fallback_layout"), layout + 2);
    // The argument 0, the switch, the precise mode and the two wrong pointers make five.
    EXPECT_EQ(stat("calls"), calls + 5);
    EXPECT_EQ(cpu_.pc, 0u) << "nothing ran";
}

TEST_F(VsyncQueryTest, UnconfiguredShortcutNeverTakesOver)
{
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    const uint64_t calls = stat("calls");
    // Address 0 equals the configured function here, yet it must not count as a match.
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, 0), 0);
    EXPECT_EQ(query(kPlainSite), 0);
    EXPECT_EQ(stat("calls"), calls);
}

// A distance is usable from 65 to 1200000 cycles, both included. When the next event is 64 cycles
// away or nearer, the CD-ROM's distance is tried under the same limits. An event beyond the
// longest skip ends the matter: the last row offers 5000 from the CD-ROM and still nothing is
// skipped.
TEST_F(VsyncQueryTest, HorizonSkipsToTheNextEventDuringALoad)
{
    // Measured first, while no load is announced. It also warms the cache for the rows, whose cost
    // is compared to the cycle.
    const uint64_t routine = routine_cycles();
    struct Case {
        const char* what;
        int load;
        uint32_t site;
        int64_t next_event, cdrom_irq;
        // The cycles expected on top of the routine's own cost, with 0 for no skip.
        uint64_t skipped;
        bool extra_list;
    } cases[] = {
        {"a horizon site during a load", 1, kHorizonSite, 5000, -1, 5000, false},
        {"no disc read in progress", 0, kHorizonSite, 5000, -1, 0, false},
        {"an unlisted site", 1, kPlainSite, 5000, -1, 0, false},
        {"an extra site", 1, kExtraSite, 7000, -1, 7000, true},
        {"the next event is close: the CD-ROM's distance", 1, kHorizonSite, 64, 3000, 3000, false},
        {"both too close", 1, kHorizonSite, 10, 64, 0, false},
        {"the CD-ROM too far", 1, kHorizonSite, 64, 1300000, 0, false},
        {"the longest skip", 1, kHorizonSite, 1200000, -1, 1200000, false},
        {"the shortest skip", 1, kHorizonSite, 65, -1, 65, false},
        {"beyond the longest", 1, kHorizonSite, 1200001, 5000, 0, false},
    };
    for (const Case& c : cases) {
        g_load_in_progress = c.load;
        g_next_event = c.next_event;
        g_cdrom_irq = c.cdrom_irq;
        const uint64_t hits = stat(c.extra_list ? "extra_horizon_hits" : "horizon_hits");
        const uint64_t skipped = stat(c.extra_list ? "extra_horizon_cycles" : "horizon_cycles");
        uint64_t total_hits = 0, total_cycles = 0, hits_after = 0, cycles_after = 0;
        psx_vsync_query_hle_horizon_totals(&total_hits, &total_cycles);
        uint64_t cycles = 0;
        ASSERT_EQ(query(c.site, &cycles), 1) << c.what;
        // The skip is added to the routine's cost and does not absorb it: the first row must take
        // exactly 5000 cycles more than the plain call.
        EXPECT_EQ(cycles, routine + c.skipped) << c.what;
        // The comparison adds 1 for a row that skips and 0 for one that does not.
        EXPECT_EQ(stat(c.extra_list ? "extra_horizon_hits" : "horizon_hits"), hits + (c.skipped != 0)) << c.what;
        EXPECT_EQ(stat(c.extra_list ? "extra_horizon_cycles" : "horizon_cycles"), skipped + c.skipped) << c.what;
        psx_vsync_query_hle_horizon_totals(&hits_after, &cycles_after);
        // The totals cover both lists, so they grow by the skip whichever list the site is in.
        EXPECT_EQ(cycles_after, total_cycles + c.skipped) << c.what;
        EXPECT_EQ(cpu_.pc, c.site) << c.what;
    }
}

TEST_F(VsyncQueryTest, SwitchesChooseWhichSitesSkip)
{
    const uint64_t routine = routine_cycles();
    g_load_in_progress = 1;
    // Well inside the usable range, so only the switches decide whether a call skips.
    g_next_event = 2000;
    uint64_t cycles = 0;

    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    ASSERT_EQ(query(kExtraSite, &cycles), 1);
    EXPECT_EQ(cycles, routine) << "extra sites off";
    ASSERT_EQ(query(kHorizonSite, &cycles), 1);
    EXPECT_EQ(cycles, routine + 2000) << "horizon sites stay on";

    psx_vsync_query_hle_set_horizon_enabled(0);
    ASSERT_EQ(query(kHorizonSite, &cycles), 1);
    EXPECT_EQ(cycles, routine) << "no skipping at all";
    psx_vsync_query_hle_set_horizon_enabled(1);

    // With any site allowed, an unlisted site skips and counts in the horizon list.
    psx_vsync_query_hle_set_horizon_any(1);
    const uint64_t hits = stat("horizon_hits");
    ASSERT_EQ(query(kPlainSite, &cycles), 1);
    EXPECT_EQ(cycles, routine + 2000);
    EXPECT_EQ(stat("horizon_hits"), hits + 1);
    const uint64_t extra_hits = stat("extra_horizon_hits");
    ASSERT_EQ(query(kExtraSite, &cycles), 1);
    EXPECT_EQ(cycles, routine + 2000);
    EXPECT_EQ(stat("extra_horizon_hits"), extra_hits + 1) << "an extra site still counts in its own list";
    psx_vsync_query_hle_set_horizon_any(0);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
}

TEST_F(VsyncQueryTest, SiteListsHoldFortyEightDistinctSites)
{
    // Taken at run time because the list already holds what was added at start-up.
    const uint64_t before = stat("horizon_sites");
    // Neither address 0 nor a site already listed takes up a place.
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_event_horizon_site(kHorizonSite);
    EXPECT_EQ(stat("horizon_sites"), before);
    // Sixty new sites are more than the list has room for, and the surplus is dropped without an
    // error.
    for (uint32_t i = 0; i < 60; ++i)
        psx_vsync_query_hle_add_event_horizon_site(0x80060000 + 8 * i);
    EXPECT_EQ(stat("horizon_sites"), 48u);

    // The 49th site (the first not taken) is no horizon site.
    const uint32_t ignored = 0x80060000 + 8 * uint32_t(48 - before);
    g_load_in_progress = 1;
    g_next_event = 2000;
    const uint64_t hits = stat("horizon_hits");
    ASSERT_EQ(query(ignored), 1);
    EXPECT_EQ(stat("horizon_hits"), hits);
    ASSERT_EQ(query(ignored - 8), 1);
    EXPECT_EQ(stat("horizon_hits"), hits + 1);
}

TEST_F(VsyncQueryTest, StatisticsText)
{
    // With this switch off, the expected start of the text holds both ones and zeros, so a mix-up
    // between the on and off members would show.
    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    const std::string text = stats();
    EXPECT_EQ(text.rfind("\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":0,\"horizon_any\":0,\"calls\":", 0), 0u)
        << text;
    for (const char* member : {"handled", "fallback_mode", "fallback_diagnostic", "fallback_layout", "horizon_sites",
                               "horizon_hits", "horizon_cycles", "extra_horizon_sites", "extra_horizon_hits",
                               "extra_horizon_cycles"})
        EXPECT_NE(text.find(std::string(",\"") + member + "\":"), std::string::npos) << member;
    // The text is a fragment to be set into a larger object, so it must not end in a separator.
    EXPECT_NE(text.back(), ',');
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
}

}  // namespace
