// The vsync-query shortcut against the generated function of the routine it stands in for: from
// the same state, both must leave the same registers, scoreboard, stack frame, cache tags and cycle
// count, with the instruction cache cold and warm.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/dispatch_tables.h"
#include "runtime/core/psx_icache.h"
#include "runtime/hle/load_accel.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/hle/hle_fixture.h"

namespace {

using hle_test::GuestTest;

// Where the fixture routine and its variables lie (programs/vq_routine.S).
inline constexpr uint32_t kFunc = 0x80010000;
inline constexpr uint32_t kGpustatPtr = 0x80100000, kTimer1Ptr = 0x80100004, kTimer1Cache = 0x80100008;
inline constexpr uint32_t kCounter = 0x8010000C;
// Put in ra before each call, and so the pc that both versions must leave behind.
inline constexpr uint32_t kCallSite = 0x80020040;
inline constexpr uint32_t kFrameBytes = 32;

// Everything the routine can change.
struct Outcome {
    // A full copy, so the state after the first call survives the second one, which works on the
    // same cpu_.
    CPUState cpu;
    uint64_t cycles;
    uint32_t frame[kFrameBytes / 4];
    uint32_t last_store_pc;
    uint32_t last_fn_entry;
    int32_t bb_defer;
    std::vector<uint32_t> icache;
};

class VsyncRoutineTest : public GuestTest {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        GuestTest::SetUp();
        // The table ends with a row whose fn is null. The row is looked up by guest address, since
        // the tests call the generated function through its pointer.
        for (size_t i = 0; k_psx_game_dispatch[i].fn != nullptr; ++i)
            if (k_psx_game_dispatch[i].pc == kFunc)
                row_ = &k_psx_game_dispatch[i];
        ASSERT_NE(row_, nullptr) << "the fixture routine was not translated at its address";
        ASSERT_EQ(row_->resume_pc, 0u);
        // The order differs from the way the variables lie in memory: function, counter, GPU
        // status pointer, timer pointer, timer cache. All five are plain addresses, so a swap
        // would still compile.
        psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    }

    // The same start for both runs: boot cycles, a cold cache, the variables and the caller's registers,
    // and optionally a load the caller issued just before the call (into a0, still overlapping).
    void start(bool caller_load)
    {
        // Both runs share one memory and one set of globals. Whatever the routine reads or changes
        // must be set here, or the second run would start from what the first left.
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        set_word(kGpustatPtr, 0x1F801814);
        set_word(kTimer1Ptr, 0x1F801110);
        set_word(kTimer1Cache, 0x00C0FFEE);
        set_word(kCounter, 1234);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        // Each register gets its own pattern, r16 for instance 0x10101010, so a lost or swapped
        // register shows. The loop starts at 1 because r0 is always zero on this processor. The
        // argument, stack pointer and return address must be set after it.
        for (int r = 1; r < kPsxGprCount; ++r)
            cpu_.gpr[r] = 0x01010101u * uint32_t(r);
        cpu_.gpr[kPsxRegA0] = 0xFFFFFFFF;
        cpu_.gpr[kPsxRegSp] = hle_test::kStackTop;
        cpu_.gpr[kPsxRegRa] = kCallSite;
        g_debug_last_store_pc = 0;
        g_psx_last_fn_entry = 0;
        if (caller_load) {
            cpu_.ld_pending_target = kPsxRegA0;
            cpu_.ld_pending_delay = 4;
        }
    }

    Outcome outcome()
    {
        // Flushed before anything is copied, so the cycle count is complete. It is also copied
        // before the frame is read over the bus, which keeps those reads out of it.
        psx_cyc_batch_flush();
        Outcome o{};
        o.cpu = cpu_;
        o.cycles = psx_get_cycle_count();
        for (uint32_t i = 0; i < kFrameBytes / 4; ++i)
            o.frame[i] = word(hle_test::kStackTop - kFrameBytes + 4 * i);
        o.last_store_pc = g_debug_last_store_pc;
        o.last_fn_entry = g_psx_last_fn_entry;
        o.bb_defer = g_psx_cyc_bb_defer;
        o.icache.assign(g_psx_icache_tv, g_psx_icache_tv + kPsxIcacheWords);
        return o;
    }

    // Two calls in a row, as a polling loop makes them; the outcome after each.
    std::vector<Outcome> run(bool shortcut, bool caller_load)
    {
        // Called once and not between the calls: the second must find the cache that the first one
        // filled.
        start(caller_load);
        std::vector<Outcome> outcomes;
        for (int call = 0; call < 2; ++call) {
            // The first call leaves pc at the call site and may have changed the argument, so the
            // call is set up again. The load issued by the caller is not repeated and overlaps the
            // first call only.
            cpu_.pc = 0;
            cpu_.gpr[kPsxRegA0] = 0xFFFFFFFF;
            cpu_.gpr[kPsxRegRa] = kCallSite;
            if (shortcut)
                EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 1);
            else
                row_->fn(&cpu_);
            outcomes.push_back(outcome());
        }
        return outcomes;
    }

    // Points into the generated table and is not owned.
    const PsxGameDispatchEntry* row_ = nullptr;
};

// Compares member by member without stopping, so one run reports every difference by name along
// with the cache state it occurred in.
void expect_same(const Outcome& generated, const Outcome& shortcut, const char* when)
{
    for (int r = 0; r < kPsxGprCount; ++r)
        EXPECT_EQ(shortcut.cpu.gpr[r], generated.cpu.gpr[r]) << when << ": r" << r;
    EXPECT_EQ(shortcut.cpu.pc, generated.cpu.pc) << when;
    EXPECT_EQ(std::memcmp(shortcut.cpu.ld_countdown, generated.cpu.ld_countdown, sizeof generated.cpu.ld_countdown), 0)
        << when;
    EXPECT_EQ(shortcut.cpu.ld_slot, generated.cpu.ld_slot) << when;
    EXPECT_EQ(shortcut.cpu.ld_last_target, generated.cpu.ld_last_target) << when;
    EXPECT_EQ(shortcut.cpu.ld_pending_target, generated.cpu.ld_pending_target) << when;
    EXPECT_EQ(shortcut.cpu.ld_pending_delay, generated.cpu.ld_pending_delay) << when;
    EXPECT_EQ(shortcut.cycles, generated.cycles) << when;
    for (uint32_t i = 0; i < kFrameBytes / 4; ++i)
        EXPECT_EQ(shortcut.frame[i], generated.frame[i]) << when << ": frame word " << i;
    EXPECT_EQ(shortcut.last_store_pc, generated.last_store_pc) << when;
    EXPECT_EQ(shortcut.last_fn_entry, generated.last_fn_entry) << when;
    EXPECT_EQ(shortcut.bb_defer, generated.bb_defer) << when;
    // A plain truth check keeps the contents of the two tag lists out of the failure message.
    EXPECT_TRUE(shortcut.icache == generated.icache) << when << ": instruction cache tags";
}

TEST_F(VsyncRoutineTest, ShortcutMatchesTheGeneratedFunction)
{
    for (const bool caller_load : {false, true}) {
        SCOPED_TRACE(caller_load ? "after a load by the caller" : "from a settled scoreboard");
        const std::vector<Outcome> generated = run(false, caller_load);
        const std::vector<Outcome> shortcut = run(true, caller_load);
        // The generated run is held to fixed values first. Otherwise two runs that both did
        // nothing would pass as equal.
        ASSERT_EQ(generated[0].cpu.pc, kCallSite);
        ASSERT_EQ(generated[0].cpu.gpr[kPsxRegV0], 1234u);
        // The counts run on from the start, so the second call's own cost is the difference. With
        // counts of 300 and 500, the calls would cost 300 and 200.
        EXPECT_GT(generated[0].cycles, generated[1].cycles - generated[0].cycles) << "the first call fills the cache";
        expect_same(generated[0], shortcut[0], "cold cache");
        expect_same(generated[1], shortcut[1], "warm cache");
    }
}

}  // namespace
