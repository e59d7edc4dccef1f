// What loads, the load-delay overlap, multiply/divide and GTE accesses cost.
#include <cstdlib>
#include <string>

#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "tests/core/timing/timing_fixture.h"

namespace timing_test {
namespace {

inline constexpr uint32_t kRamAddr = 0x80001000;
inline constexpr uint32_t kSpuAddr = 0x1F801C00;
inline constexpr uint32_t kCdromAddr = 0x1F801800;
inline constexpr uint32_t kRomAddr = 0xBFC00100;
inline constexpr uint32_t kScratchAddr = 0x1F800010;
inline constexpr uint32_t bit(uint32_t r) { return 1u << r; }

class LoadTimingTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        psx_devices_service_to_now();
        // One plain instruction first, so the load below follows a non-load.
        psx_cyc_step(&cpu_, 0);
    }

    void TearDown() override
    {
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_timing_reload_switches();
        TimingTest::TearDown();
    }

    // The cycles a statement charges, the open batch included.
    template <typename F>
    uint64_t cost(F&& f)
    {
        const uint64_t before = psx_get_cycle_count();
        f();
        return psx_get_cycle_count() - before;
    }
};

enum class Load { Word, Half, Byte };

struct LoadCase {
    const char* name;
    uint32_t address;
    Load load;
    const char* mmio_wait;  // PSX_MMIO_WAIT, or null for unset
    uint64_t charge;        // own cycle + wait
    int32_t pending_delay;
};

class LoadChargeTest : public LoadTimingTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadChargeTest, ChargesItsRegionAfterANonLoad)
{
    const LoadCase& c = GetParam();
    if (c.mmio_wait != nullptr)
        setenv("PSX_MMIO_WAIT", c.mmio_wait, 1);
    psx_timing_reload_switches();
    const uint64_t charged = cost([&] {
        switch (c.load) {
        case Load::Word:
            psx_cyc_load_word(&cpu_, c.address, 5, bit(4));
            break;
        case Load::Half:
            psx_cyc_load_half(&cpu_, c.address, 5, bit(4));
            break;
        case Load::Byte:
            psx_cyc_load_byte(&cpu_, c.address, 5, bit(4));
            break;
        }
    });
    EXPECT_EQ(charged, c.charge);
    EXPECT_EQ(cpu_.ld_pending_delay, c.pending_delay);
    EXPECT_EQ(cpu_.ld_pending_target, 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, LoadChargeTest,
    ::testing::Values(LoadCase{"ram_word", kRamAddr, Load::Word, nullptr, 1 + 7, 5},
                      LoadCase{"ram_half", kRamAddr, Load::Half, nullptr, 1 + 7, 5},
                      LoadCase{"ram_byte", kRamAddr, Load::Byte, nullptr, 1 + 7, 5},
                      LoadCase{"scratchpad", kScratchAddr, Load::Word, nullptr, 1, 0},
                      LoadCase{"rom_word", kRomAddr, Load::Word, nullptr, 1 + 4, 2},
                      LoadCase{"spu_word", kSpuAddr, Load::Word, nullptr, 1 + 40, 38},
                      LoadCase{"spu_half", kSpuAddr, Load::Half, nullptr, 1 + 20, 18},
                      LoadCase{"cdrom_byte", kCdromAddr, Load::Byte, nullptr, 1 + 10, 8},
                      LoadCase{"timer_half", 0x1F801100, Load::Half, nullptr, 1 + 5, 3},
                      LoadCase{"sio_status_half", 0x1F801044, Load::Half, nullptr, 1 + 5, 3},
                      LoadCase{"sio_data_word_kseg1", 0xBF801040, Load::Word, nullptr, 1 + 5, 3},
                      LoadCase{"sio_data_byte_kseg0", 0x9F801040, Load::Byte, nullptr, 1 + 5, 3},
                      LoadCase{"sio_status_half_no_mmio_wait", 0x1F801044, Load::Half, "0", 1 + 4, 2},
                      LoadCase{"spu_word_no_mmio_wait", kSpuAddr, Load::Word, "0", 1 + 4, 2},
                      LoadCase{"cdrom_byte_no_mmio_wait", kCdromAddr, Load::Byte, "0", 1 + 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadTimingTest, FollowingInstructionsOverlapTheWaitUntilOneNamesTheRegister)
{
    ASSERT_EQ(cost([&] { psx_cyc_load_word(&cpu_, kRamAddr, 5, bit(4)); }), 1u + 7u);
    // The next instruction pays its own cycle and commits the wait of r5.
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu_, bit(2)); }), 1u);
    EXPECT_EQ(cpu_.ld_countdown[5], 5u);
    EXPECT_EQ(cpu_.ld_slot, 5u);
    // Two free instructions, a third that names r5 (free, but it ends the overlap), then a paid one.
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu_, bit(2)); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu_, bit(3)); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu_, bit(5) | bit(2)); }), 0u);
    EXPECT_EQ(cpu_.ld_countdown[5], 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&cpu_, bit(2)); }), 1u);
}

TEST_F(LoadTimingTest, AnUntouchedWaitLastsFiveInstructions)
{
    psx_cyc_load_word(&cpu_, kRamAddr, 5, bit(4));
    psx_cyc_step(&cpu_, 0);
    uint64_t free_steps = 0;
    for (int i = 0; i < 7; ++i)
        free_steps += cost([&] { psx_cyc_step(&cpu_, bit(2)); }) == 0;
    EXPECT_EQ(free_steps, 5u);
}

TEST_F(LoadTimingTest, BackToBackLoadsPayTheWaitWithoutTheNonLoadExtra)
{
    psx_cyc_load_word(&cpu_, kRamAddr, 5, bit(4));
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu_, kRamAddr + 4, 6, bit(4)); }), 1u + 5u);
    EXPECT_EQ(cpu_.ld_countdown[5], 0u);  // the first load's overlap ended

    // The same register twice: the first wait goes to the sink of entry 0, not to the register.
    psx_cyc_step(&cpu_, 0);
    psx_cyc_step(&cpu_, 0);
    psx_cyc_load_word(&cpu_, kRamAddr, 7, bit(4));
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu_, kRamAddr + 4, 7, bit(4)); }), 1u + 5u);
    EXPECT_EQ(cpu_.ld_last_target, 0u);
    EXPECT_EQ(cpu_.ld_countdown[7], 0u);
}

TEST_F(LoadTimingTest, WithoutLoadDelayLoadsChargeNothing)
{
    psx_write_word(kRamAddr, 0x12345678);
    g_psx_load_delay = 0;
    uint32_t value = 0;
    EXPECT_EQ(cost([&] { value = psx_cyc_load_word(&cpu_, kRamAddr, 5, bit(4)); }), 0u);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu_, kSpuAddr, 5, bit(4)); }), 0u);
}

TEST_F(LoadTimingTest, Lwc2PaysItsColumnAndLeavesNoPendingRegister)
{
    psx_write_word(kRamAddr, 0xCAFEF00D);
    uint32_t value = 0;
    EXPECT_EQ(cost([&] { value = psx_cyc_lwc2_read(&cpu_, kRamAddr); }), 4u + 2u);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(cpu_.ld_pending_delay, 4);
    EXPECT_EQ(cpu_.ld_pending_target, kPsxLdNoRegister);
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu_, kSpuAddr); }), 37u + 2u);
}

TEST_F(LoadTimingTest, PollProofAddsToSlowRamLoadsOnly)
{
    setenv("PSX_POLL_PROOF", "10", 1);
    psx_timing_reload_switches();
    EXPECT_EQ(cost([&] { psx_cyc_load_byte(&cpu_, kRamAddr, 5, bit(4)); }), 1u + 7u + 10u);
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu_, kRamAddr, 6, bit(4)); }), 1u + 5u);  // the inline path
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&cpu_, kRomAddr, 7, bit(4)); }), 1u + 2u);
    unsetenv("PSX_POLL_PROOF");
}

TEST(MultLatency, FollowsTheOperandMagnitude)
{
    EXPECT_EQ(psx_mult_latency_s(0x7FF), 7u);
    EXPECT_EQ(psx_mult_latency_s(0x800), 10u);
    EXPECT_EQ(psx_mult_latency_s(uint32_t(-2048)), 7u);
    EXPECT_EQ(psx_mult_latency_s(uint32_t(-2049)), 10u);
    EXPECT_EQ(psx_mult_latency_s(0x100000), 14u);
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFF), 14u);
    EXPECT_EQ(psx_mult_latency_u(0xFFFFF), 10u);
}

TEST_F(LoadTimingTest, MfhiWaitsForTheMultiplierExceptOneCycleAhead)
{
    psx_cyc_batch_flush();
    psx_muldiv_set(&cpu_, 1);
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu_); }), 0u);
    EXPECT_EQ(cpu_.muldiv_ready_cycle, psx_cycle_count);

    psx_muldiv_set(&cpu_, kPsxDivLatency);
    psx_cyc_step(&cpu_, 0);
    psx_cyc_batch_flush();
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu_); }), kPsxDivLatency - 1);
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu_); }), 0u);
}

// Inside a generated body the instructions between a divide and the move from HI stay in the open
// batch: the ready cycle and the wait both read the committed count, so the move waits the whole
// latency however many instructions lie between; a flush between them (a branch) shortens the
// wait by the cycles it commits, those charged before the divide included. (The interpreter
// commits every step at once: its wait is the latency less the steps since the divide, the
// move's own included.)
TEST_F(LoadTimingTest, InsideABodyMfhiWaitsFromTheCommittedCount)
{
    constexpr uint32_t kBefore = 3, kBetween = 5;
    psx_cyc_batch_flush();
    g_psx_cyc_bb_defer = 1;
    for (uint32_t i = 0; i < kBefore; ++i)
        psx_cyc_step(&cpu_, 0);
    psx_muldiv_set(&cpu_, kPsxDivLatency);
    for (uint32_t i = 0; i < kBetween; ++i)
        psx_cyc_step(&cpu_, 0);
    psx_cyc_step(&cpu_, 0);  // the move's own step
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu_); }), kPsxDivLatency);
    EXPECT_EQ(g_psx_cyc_batch, 0u);  // the wait folded the batch in

    for (uint32_t i = 0; i < kBefore; ++i)
        psx_cyc_step(&cpu_, 0);
    psx_muldiv_set(&cpu_, kPsxDivLatency);
    for (uint32_t i = 0; i < kBetween; ++i)
        psx_cyc_step(&cpu_, 0);
    psx_cyc_batch_flush();
    psx_cyc_step(&cpu_, 0);  // the move's own step
    EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu_); }), kPsxDivLatency - kBefore - kBetween);
    psx_cyc_bb_defer_end();
}

TEST_F(LoadTimingTest, Mfc2BeforeTheCommandCompletesWaitsAndDelaysItsRegister)
{
    psx_cyc_batch_flush();
    psx_gte_set(&cpu_, 3);
    const uint64_t charged = cost([&] {
        psx_cyc_step(&cpu_, 0);
        psx_gte_read(&cpu_, 9);
    });
    // Its own cycle is still in the batch, so the committed count is three short of the result.
    EXPECT_EQ(charged, 1u + 3u);
    EXPECT_EQ(cpu_.ld_pending_delay, 3);
    EXPECT_EQ(cpu_.ld_pending_target, 9u);

    // A command issued while the last one still runs waits for it first.
    psx_gte_set(&cpu_, psx_gte_cmd_latency(0x0030));  // RTPT
    EXPECT_EQ(cpu_.gte_ready_cycle, psx_cycle_count + 22);
    EXPECT_EQ(cost([&] { psx_gte_set(&cpu_, psx_gte_cmd_latency(0x0006)); }), 22u);
    EXPECT_EQ(cost([&] { psx_gte_stall(&cpu_); }), 7u);
}

}  // namespace
}  // namespace timing_test
