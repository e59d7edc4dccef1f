// The byte exchange: its timing, the ACK pulse and interrupt 7, the one-byte buffer, CTRL's
// actions, and what the port tells the cycle scheduler.
#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_timing.h"
#include "runtime/sio/sio_diag.h"
#include "runtime/sio/sio_state.h"
#include "tests/sio/sio_fixture.h"

namespace sio_test {
namespace {

using ExchangeTest = SioTest;

TEST_F(ExchangeTest, PadAddressAnswersAfterOneByteTimeAndRaisesIrq7AfterTheAckDelay)
{
    i_mask = kIrqSio;
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(kByteCycles));
    run(kByteCycles - 1);
    EXPECT_EQ(sio_read(kStat) & kStatRxNotEmpty, 0u);
    run(1);
    EXPECT_NE(sio_read(kStat) & kStatRxNotEmpty, 0u);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), uint32_t(kAckCycles));
    run(kAckCycles - 1);
    EXPECT_EQ(i_stat & kIrqSio, 0u);
    run(1);
    EXPECT_NE(i_stat & kIrqSio, 0u);
    // The ACK line shows for two STAT reads, the third sees it gone; the interrupt bit stays.
    EXPECT_NE(sio_read(kStat) & kStatAckLine, 0u);
    EXPECT_NE(sio_read(kStat) & kStatAckLine, 0u);
    const uint32_t third = sio_read(kStat);
    EXPECT_EQ(third & kStatAckLine, 0u);
    EXPECT_NE(third & kStatIrq, 0u);
    sio_write(kCtrl, kCtrlTalk | kCtrlAck);
    EXPECT_EQ(sio_read(kStat) & kStatIrq, 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// A driver's timed loads reach the registers from every segment but KSEG2, each one register read
// with its side effects: the ACK line shows for two STAT reads, and a DATA read empties the answer.
TEST_F(ExchangeTest, TimedLoadsReadThePortFromEverySegmentButKseg2)
{
    CPUState cpu{};
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    g_psx_load_delay = 1;
    i_mask = kIrqSio;
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    run(kByteCycles + kAckCycles);
    constexpr uint32_t kRt = 5;
    constexpr uint32_t kMask = 1u << kRt;
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0xDF801044, kRt, kMask), 0u);  // KSEG2: not the port
    EXPECT_NE(psx_cyc_load_half(&cpu, kStat, kRt, kMask) & kStatAckLine, 0u);
    EXPECT_NE(psx_cyc_load_word(&cpu, 0x9F801044, kRt, kMask) & kStatAckLine, 0u);
    const uint32_t third = psx_cyc_load_half(&cpu, 0xBF801044, kRt, kMask);
    EXPECT_EQ(third & kStatAckLine, 0u);
    EXPECT_NE(third & kStatIrq, 0u);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0xBF801040, kRt, kMask), 0xFFu);
    EXPECT_EQ(sio_read(kStat) & kStatRxNotEmpty, 0u);
    g_psx_load_delay = -1;
}

TEST_F(ExchangeTest, WriteWithTransmitDisabledOnlyCounts)
{
    sio_write(kCtrl, kCtrlSelect | kCtrlAckIrq);
    const uint64_t gated = sio_get_tx_gated();
    const uint32_t seq = sio_get_seq();
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    run(4 * kByteCycles);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(sio_get_seq(), seq);
}

TEST_F(ExchangeTest, SchedulerSeesNothingWhileTheMaskHidesIrq7)
{
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
    EXPECT_EQ(sio_cycles_to_irq(0x80), uint32_t(kByteCycles));
}

TEST_F(ExchangeTest, SecondByteWaitsBehindTheFirstAndAThirdIsDropped)
{
    const uint32_t seq = sio_get_seq();
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    sio_write(kData, 0x42);
    sio_write(kData, 0x00);  // both busy: dropped
    SioPaceState pace{};
    sio_get_pace_state(&pace);
    EXPECT_EQ(pace.dropped_busy, 1u);
    run(kByteCycles);
    EXPECT_EQ(sio_get_seq(), seq + 1);
    EXPECT_EQ(sio_read(kData), 0xFFu);
    run(kByteCycles);  // the buffered byte shifted right behind the first
    EXPECT_EQ(sio_get_seq(), seq + 2);
    EXPECT_EQ(sio_read(kData), 0x41u);
    run(4 * kByteCycles);
    EXPECT_EQ(sio_get_seq(), seq + 2);  // nothing more was sent
}

TEST_F(ExchangeTest, CardAckWaitsWhileTheGuestHasNotAcknowledgedIrq7)
{
    // A card that is present: memcard tests cover the files; here the slot is a blank card.
    const std::filesystem::path cards = folder_.path() / "cards";
    insert_blank_cards(cards);
    sio_write(kCtrl, kCtrlTalk);
    i_stat = kIrqSio;  // the previous interrupt is still pending
    sio_write(kData, 0x81);
    run(kByteCycles + kAckCycles);
    EXPECT_NE(sio_read(kStat) & kStatAckLine, 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 16u);
    run(16 * 5);
    EXPECT_EQ(sio_read(kStat) & kStatIrq, 0u);
    i_stat = 0;  // the guest acknowledges: the next retry raises
    run(16);
    EXPECT_NE(i_stat & kIrqSio, 0u);
    EXPECT_NE(sio_read(kStat) & kStatIrq, 0u);
}

TEST_F(ExchangeTest, SelectFallingDuringACardTransferDeliversTheOwedAckAtOnce)
{
    insert_blank_cards(folder_.path() / "cards");
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x81);
    run(kByteCycles + 20);  // answered, ACK still 150 cycles away
    EXPECT_EQ(i_stat & kIrqSio, 0u);
    sio_write(kCtrl, kCtrlTx | kCtrlAckIrq);
    EXPECT_NE(i_stat & kIrqSio, 0u);
    EXPECT_EQ(sio_card_protocol_active(), 0);
}

TEST_F(ExchangeTest, ResetReturnsThePortToItsStartValues)
{
    sio_write(kMode, 0x000D);
    sio_write(kBaud, 0x0088);
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    sio_write(kCtrl, kCtrlReset);
    EXPECT_EQ(sio_read(kStat), 5u);
    EXPECT_EQ(sio_read(kMode), 0u);
    EXPECT_EQ(sio_read(kBaud), 0u);
    EXPECT_EQ(sio_read(kCtrl), 0u);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

TEST_F(ExchangeTest, TransmitEnableFallingCancelsTheShift)
{
    const uint32_t seq = sio_get_seq();
    sio_write(kCtrl, kCtrlTalk);
    sio_write(kData, 0x01);
    sio_write(kCtrl, kCtrlSelect | kCtrlAckIrq);
    EXPECT_EQ(sio_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    run(2 * kByteCycles);
    EXPECT_EQ(sio_get_seq(), seq);
    EXPECT_EQ(i_stat, 0u);
}

// PSX_SIO_PAD_SYNC_RX=1 (read once, so in a fresh process): a pad byte is answered at once and its
// ACK comes one byte time plus the ACK delay later.
TEST_F(ExchangeTest, SynchronousPadModeAnswersAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
            sio_write(kCtrl, kCtrlTalk);
            sio_write(kData, 0x01);
            bool ok = sio_read(kData) == 0xFF && sio_cycles_to_irq(0xFF) == uint32_t(kByteCycles + kAckCycles);
            run(kByteCycles + kAckCycles - 1);
            ok = ok && (i_stat & kIrqSio) == 0;
            run(1);
            ok = ok && (i_stat & kIrqSio) != 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The port's next-event distance against the one asked again after an advance shorter than it:
// a byte on the wire and its ACK fall by exactly the advance; the countdown interrupt of an older
// snapshot steps with register accesses, keeps its distance, and is reported unsteady.
TEST_F(ExchangeTest, ASteadyDistanceFallsByExactlyTheAdvance)
{
    constexpr uint32_t kCountdown = 50;
    const struct {
        const char* name;
        void (*arrange)();
        bool steady;
    } cases[] = {
        {"byte shifting", [] { sio_write(kData, 0x01); }, true},
        {"ACK pending",
         [] {
             sio_write(kData, 0x01);
             run(kByteCycles);
         },
         true},
        {"countdown interrupt",
         [] {
             sio_irq_pending = 1;
             sio_irq_countdown = int32_t(kCountdown);
         },
         false},
    };
    for (const auto& c : cases) {
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_write(kCtrl, kCtrlTalk);
        c.arrange();
        const uint32_t d = sio_cycles_to_irq(0xFF);
        ASSERT_GT(d, 2u) << c.name;
        EXPECT_EQ(sio_irq_distance_steady(), c.steady) << c.name;
        sio_advance(d / 2);
        EXPECT_EQ(sio_cycles_to_irq(0xFF) == d - d / 2, c.steady) << c.name;
    }
}

}  // namespace
}  // namespace sio_test
