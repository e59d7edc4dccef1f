// The card-driver workaround, driven by three guest words placed where the configuration says: a
// read torn after its third byte re-raises interrupt 7 at once for a driver still waiting; a driver
// left waiting gets pulses no closer than the cool-down, at most 128; I_MASK bit 7 is held at most
// 32 times in a row; at a vblank the pulse follows the mods' plug-ins; and the switch turns all of it
// off.
#include "runtime/core/mod_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/sio/sio_diag.h"
#include "tests/sio/sio_fixture.h"

namespace sio_test {
namespace {

inline constexpr uint32_t kWordA = 0x80001000;
inline constexpr uint32_t kWordB = 0x80001004;
inline constexpr uint32_t kWordC = 0x80001008;
inline constexpr uint64_t kCoolDown = 17640;
inline constexpr int kMaxPulses = 128;

class CardDriverTest : public SioTest {
protected:
    void SetUp() override
    {
        SioTest::SetUp();
        // The workaround's cool-down lives for the process: each test starts well past the last.
        static uint64_t base = 0;
        base += 1000000000ull;
        psx_cycle_count = base;
        insert_blank_cards(folder_.path() / "cards");
        sio_set_card_driver_words({kWordA, kWordB, kWordC});
    }
    void TearDown() override { sio_set_card_driver_words({0x800A6C10, 0x800B4E30, 0x800B4E38}); }

    static void words(int32_t a, int32_t b, int32_t c)
    {
        psx_write_word(kWordA, uint32_t(a));
        psx_write_word(kWordB, uint32_t(b));
        psx_write_word(kWordC, uint32_t(c));
    }

    // 81 52 00, then select falls.
    static void torn_read()
    {
        sio_write(kCtrl, kCtrlTalk);
        for (uint8_t b : {0x81, 0x52, 0x00})
            exchange(b);
        i_stat = 0;
        sio_write(kCtrl, kCtrlTx);
    }
};

TEST_F(CardDriverTest, TornReadReRaisesIrq7AtOnceForAWaitingDriver)
{
    words(0, 0, 0);
    torn_read();
    EXPECT_NE(i_stat & kIrqSio, 0u);
    EXPECT_NE(i_mask & kIrqSio, 0u);
    EXPECT_EQ(sio_card_handoff_armed(), 1);

    SetUp();
    words(0, 0, 1);  // the driver has finished: nothing to re-raise
    torn_read();
    EXPECT_EQ(i_stat & kIrqSio, 0u);
}

TEST_F(CardDriverTest, WaitingDriverGetsPulsesSpacedByTheCoolDownAtMost128)
{
    words(0, 1, 0);
    torn_read();
    int pulses = 0;
    int last = -2;
    for (int step = 0; step < 3 * kMaxPulses; ++step) {
        i_stat = 0;
        psx_cycle_count += kCoolDown / 2;
        sio_zib_card_unstick_pump();
        if ((i_stat & kIrqSio) != 0) {
            EXPECT_GE(step - last, 2) << "two pulses within the cool-down";
            last = step;
            ++pulses;
        }
    }
    // The stall check's first pulse ran at once when the torn read closed.
    EXPECT_EQ(pulses, kMaxPulses - 1);
    words(0, 0, 0);
}

// At a vertical blank the mods' plug-ins run first, then the card workaround may pulse interrupt 7.
TEST_F(CardDriverTest, AtAVblankTheModPluginsRunBeforeTheCardPulse)
{
    words(0, 1, 0);
    torn_read();
    static int s_card_irq_seen_by_mods;
    s_card_irq_seen_by_mods = -1;
    const ModRuntimeHooks before = g_mod_runtime_hooks;
    mod_hooks_install({before.entry_reached, before.patch_disc_sector,
                       [] { s_card_irq_seen_by_mods = (i_stat & kIrqSio) != 0 ? 1 : 0; }});
    i_stat = 0;
    psx_cycle_count += kCoolDown;
    gpu_vblank_tick();
    mod_hooks_install(before);
    EXPECT_EQ(s_card_irq_seen_by_mods, 0);
    EXPECT_NE(i_stat & kIrqSio, 0u);  // the pulse came after them, in the same vblank
    words(0, 0, 0);
}

TEST_F(CardDriverTest, ImaskBit7IsHeldAtMost32TimesInARow)
{
    words(0, 1, 0);
    torn_read();
    int holds = 0;
    while (holds < 100 && sio_card_should_hold_imask_bit7())
        ++holds;
    EXPECT_EQ(holds, 32);
    words(-1, 1, 0);  // not waiting: the budget starts again once it is needed
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);
    words(0, 1, 0);
    EXPECT_EQ(sio_card_should_hold_imask_bit7(), 1);
    words(0, 0, 0);
}

TEST_F(CardDriverTest, PresentationWaitsWhileCardBytesMoveAndAtMostTenFramesAfter)
{
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    sio_write(kCtrl, kCtrlTalk);
    exchange(0x81);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 5644800 - 1;
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(sio_hold_present_for_card(), 0);
    exchange(0x52);  // progress re-arms
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    sio_write(kCtrl, 0);
    EXPECT_EQ(sio_hold_present_for_card(), 0);
}

TEST_F(CardDriverTest, SwitchOffRaisesNothingAndHoldsNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_ZIB_CARD_UNSTICK", "0", 1);
            words(0, 1, 0);
            torn_read();
            sio_zib_card_unstick_pump();
            const bool quiet = (i_stat & kIrqSio) == 0 && sio_card_should_hold_imask_bit7() == 0;
            std::exit(quiet ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sio_test
