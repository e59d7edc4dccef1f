// Transfer timing: delayed completions, the MDEC channels' word costs and credit, the order of
// completions inside one advance, and the deadline queries.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/dma/dma.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/mdec/mdec.h"
#include "tests/dma/dma_fakes.h"

namespace dma_test {
namespace {

using DmaTiming = DmaMachine;

bool busy(int ch) { return (dma_read(0x1F801088 + 16 * uint32_t(ch)) & kChcrStart) != 0; }

// A monochrome decode of `blocks` DC-only blocks through the data port: 16 output words per block.
void decode_mono_blocks(uint32_t blocks)
{
    mdec_write(0x1F801820, 0x20000000 | blocks);
    for (uint32_t i = 0; i < blocks; ++i)
        mdec_write(0x1F801820, 0xFE000000);  // DC 0, then the end code
}

struct DelayCase {
    std::vector<uint32_t> advances;
    size_t fires_after;  // index of the advance that completes the channel
};

TEST_F(DmaTiming, DelayedCompletionFiresOnTheAdvanceThatReachesIt)
{
    // An SPU transfer of n words completes n x 48 cycles after its start.
    for (const DelayCase& c : {DelayCase{{767, 1}, 1}, DelayCase{{768}, 0}, DelayCase{{400, 400}, 1}}) {
        start(DMA_CH_SPU, 0x100, 16, kFromRam);
        for (size_t i = 0; i < c.advances.size(); ++i) {
            dma_advance(c.advances[i]);
            EXPECT_EQ(busy(DMA_CH_SPU), i < c.fires_after) << "advance " << i;
        }
    }
    // A pending completion of 100 cycles: not on the first of two 60-cycle advances, on the second.
    set_ram_word(0x1000, 0x00FFFFFF);
    for (uint32_t i = 0; i < 99; ++i)
        set_ram_word(0x2000 + 4 * i, 0);
    start(DMA_CH_GPU, 0x2000, 100, kFromRam);
    dma_advance(60);
    EXPECT_TRUE(busy(DMA_CH_GPU));
    dma_advance(60);
    EXPECT_FALSE(busy(DMA_CH_GPU));
}

TEST_F(DmaTiming, MdecOutputCostsFourteenCyclesPerWord)
{
    decode_mono_blocks(2);
    ASSERT_EQ(mdec_dma_read_ready(), 1);
    start(DMA_CH_MDEC_OUT, 0x8000, 0x00020010, kSyncBlocks);  // 32 words
    dma_advance(13);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_OUT)), 0x8000u);
    dma_advance(13);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_OUT)), 0x8004u);  // 26 cycles: one word, 12 carried
    EXPECT_EQ(ram_word(0x8000), 0x80808080u);
    for (uint32_t elapsed = 26; elapsed < 448; ++elapsed)
        dma_advance(1);
    EXPECT_FALSE(busy(DMA_CH_MDEC_OUT));
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_OUT)), 0x8080u);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
}

TEST_F(DmaTiming, CyclesWhileTheMdecIsNotReadyAreNotCredited)
{
    start(DMA_CH_MDEC_OUT, 0x8000, 16, 0);
    dma_advance(1000);
    decode_mono_blocks(1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_OUT)), 0x8000u);
    dma_advance(1);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_OUT)), 0x8004u);
}

TEST_F(DmaTiming, MdecInputFeedsTheDecoderOneCyclePerWordUntilOutputIsPending)
{
    const uint32_t stream[] = {0x20000002, 0xFE000000, 0xFE000000, 0x20000001};
    for (uint32_t i = 0; i < 4; ++i)
        set_ram_word(0x9000 + 4 * i, stream[i]);
    start(DMA_CH_MDEC_IN, 0x9000, 4, kFromRam);
    dma_advance(2);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_IN)), 0x9008u);
    dma_advance(10);  // the third word completes the decode; output now blocks the fourth
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_IN)), 0x900Cu);
    EXPECT_TRUE(busy(DMA_CH_MDEC_IN));
    EXPECT_EQ(dma_cycles_to_internal_event(), kDmaNoEvent);
}

TEST_F(DmaTiming, MdecInputWithTheMinusStepReadsDownwardsWordByWord)
{
    const uint32_t stream[] = {0x20000002, 0xFE000000, 0xFE000000};
    for (uint32_t i = 0; i < 3; ++i)
        set_ram_word(0x9008 - 4 * i, stream[i]);
    start(DMA_CH_MDEC_IN, 0x9008, 3, kFromRam | kStepBack);
    dma_advance(3);
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_IN)), 0x8FFCu);
    EXPECT_FALSE(busy(DMA_CH_MDEC_IN));
    EXPECT_EQ(mdec_dma_read_ready(), 1);  // two monochrome blocks decoded
    EXPECT_EQ(mdec_dma_read_word(), 0x80808080u);
}

TEST_F(DmaTiming, WithinOneAdvanceAnMdecCompletionComesBeforeADelayedGpuCompletion)
{
    decode_mono_blocks(1);
    start(DMA_CH_MDEC_OUT, 0x8000, 1, 0);
    set_ram_word(0x1000, 0x00FFFFFF);
    start(DMA_CH_GPU, 0x1000, 0, kFromRam | kSyncList);
    DmaTraceRing ring{};
    dma_debug_get_trace(&ring);
    const uint64_t first = ring.seq;
    dma_advance(14);
    dma_debug_get_trace(&ring);
    ASSERT_EQ(ring.seq, first + 2);
    EXPECT_EQ(ring.records[first].kind, kDmaTraceComplete);
    EXPECT_EQ(ring.records[first].channel, DMA_CH_MDEC_OUT);
    EXPECT_EQ(ring.records[first + 1].channel, DMA_CH_GPU);
}

TEST_F(DmaTiming, MdecInputWithTheWrongDirectionCompletesWithoutData)
{
    start(DMA_CH_MDEC_IN, 0x9000, 4, 0);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(DMA_CH_MDEC_IN));
    EXPECT_EQ(reg(madr_addr(DMA_CH_MDEC_IN)), 0x9000u);
}

TEST_F(DmaTiming, DeadlineQueries)
{
    EXPECT_EQ(dma_cycles_to_internal_event(), kDmaNoEvent);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), kDmaNoEvent);
    start(DMA_CH_SPU, 0x100, 2, kFromRam);
    EXPECT_EQ(dma_cycles_to_internal_event(), 96u);
    EXPECT_EQ(dma_cycles_to_irq(0), kDmaNoEvent);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 96u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 96u);
    set_reg(kDicr, 0x007F0000);  // master enable clear
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), kDmaNoEvent);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 96u);

    // An armed MDEC record estimates one cycle per word left, whatever the device's state.
    start(DMA_CH_MDEC_OUT, 0x8000, 40, 0);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 40u);
}

// The next internal event against the one asked again after advances shorter than it: delayed
// completions fall by exactly each advance and are reported steady; a channel whose device sets
// the pace is reported unsteady.
TEST_F(DmaTiming, DelayedCompletionsAloneAreASteadyDistance)
{
    EXPECT_TRUE(dma_internal_event_steady());
    start(DMA_CH_SPU, 0x100, 16, kFromRam);  // 768 cycles
    const uint32_t d = dma_cycles_to_internal_event();
    ASSERT_NE(d, kDmaNoEvent);
    EXPECT_TRUE(dma_internal_event_steady());
    uint32_t advanced = 0;
    for (uint32_t k : {1u, d / 2, d / 4}) {
        dma_advance(k);
        advanced += k;
        EXPECT_EQ(dma_cycles_to_internal_event(), d - advanced) << "after " << advanced;
    }
    for (int ch : {DMA_CH_MDEC_OUT, DMA_CH_CDROM}) {
        start(ch, 0x8000, 40, 0);
        EXPECT_FALSE(dma_internal_event_steady()) << "channel " << ch;
    }
}

}  // namespace
}  // namespace dma_test
