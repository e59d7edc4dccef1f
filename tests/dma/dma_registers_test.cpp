// Registers, the DICR write rule and completion flags, starts and stops by CHCR stores.
#include <gtest/gtest.h>

#include "runtime/core/memory.h"
#include "runtime/dma/dma.h"
#include "runtime/dma/dma_diag.h"
#include "tests/dma/dma_fakes.h"

namespace dma_test {
namespace {

using DmaRegisters = DmaMachine;

TEST_F(DmaRegisters, AfterInitDpcrHoldsItsResetValueAndEveryOtherRegisterReadsZero)
{
    EXPECT_EQ(reg(kDpcr), 0x07654321u);
    EXPECT_EQ(reg(kDicr), 0u);
    for (int ch = 0; ch < kDmaChannelCount; ++ch)
        for (uint32_t off = 0; off < 16; off += 4)
            EXPECT_EQ(reg(madr_addr(ch) + off), 0u) << "channel " << ch << " offset " << off;
}

TEST_F(DmaRegisters, RegistersKeepAllBitsAndUnlistedAddressesAreOpenBus)
{
    // MADR keeps even its top byte as stored, while the fourth word of a channel's block ignores
    // stores and reads zero.
    set_reg(madr_addr(4), 0xFFFFFFFF);
    set_reg(bcr_addr(4), 0x12345678);
    set_reg(madr_addr(4) + 12, 0xFFFFFFFF);
    EXPECT_EQ(reg(madr_addr(4)), 0xFFFFFFFFu);
    EXPECT_EQ(reg(bcr_addr(4)), 0x12345678u);
    EXPECT_EQ(reg(madr_addr(4) + 12), 0u);

    // The counters are global and keep running, so differences are compared. 0x1F801082 counts as
    // open bus although it lies inside channel 0's MADR, because it is not a register's own
    // address.
    const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    EXPECT_EQ(reg(0x1F8010F8), 0u);
    EXPECT_EQ(reg(0x1F801082), 0u);
    set_reg(0x1F8010FC, 1);
    EXPECT_EQ(g_io_openbus_reads - reads, 2u);
    EXPECT_EQ(g_io_openbus_writes - writes, 1u);
}

TEST_F(DmaRegisters, DicrAllOnesKeepsTheWritableBitsRaisesOnceAndReadsTheMasterFlag)
{
    set_reg(kDicr, 0xFFFFFFFF);
    // Bits 0-6 and 15-23 are kept and bits 7-14 read zero. Ones written to the flags in bits 24-30
    // clear them, and bit 31 is derived: it is up here because bit 15 forces it.
    EXPECT_EQ(reg(kDicr), 0x80FF807Fu);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
    set_reg(kDicr, 0xFFFFFFFF);  // the flag is already up: no second edge
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
    // Without the force bit and with no flag set, the derived bit 31 drops as well.
    set_reg(kDicr, 0);
    EXPECT_EQ(reg(kDicr), 0u);
}

// Completions of the PIO channel (it completes inside its start) under each DICR set-up.
struct CompletionCase {
    const char* name;
    uint32_t dicr;           // written before the completions
    uint32_t completions;
    uint32_t flags_after;    // DICR bits 24-30
    uint32_t irqs;
};

// Each case stores its DICR value, completes the channel a number of times, then compares the
// flags and the raises.
class DmaCompletion : public DmaMachine, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(DmaCompletion, SetsTheFlagOnlyWhenEnabledAndRaisesOnTheMasterEdge)
{
    const CompletionCase& c = GetParam();
    set_reg(kDpcr, kAllChannelsEnabled);
    set_reg(kDicr, c.dicr);
    // Counted after the DICR store, because the forced case raises during that store and its
    // completion then finds the master flag up.
    const uint32_t before = g_fakes.dma_irqs;
    // Nothing writes DICR between the rounds, so a flag set by the first completion is still up at
    // the second, which therefore brings no new edge.
    for (uint32_t i = 0; i < c.completions; ++i)
        set_reg(chcr_addr(DMA_CH_PIO), kChcrStart | (1u << 28));
    EXPECT_EQ(reg(chcr_addr(DMA_CH_PIO)) & ((1u << 24) | (1u << 28)), 0u);
    EXPECT_EQ(reg(kDicr) & 0x7F000000, c.flags_after);
    EXPECT_EQ(g_fakes.dma_irqs - before, c.irqs);
}

// The flag for channel 5 is bit 24 + 5 = 29. It needs both the channel's enable, bit 21, and the
// master enable, bit 23; the two "clear" cases each leave one of them out, and then not even the
// flag is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, DmaCompletion,
    ::testing::Values(CompletionCase{"enabled", kAllInterruptsEnabled, 1, 1u << 29, 1},
                      CompletionCase{"second_completion_no_new_edge", kAllInterruptsEnabled, 2, 1u << 29, 1},
                      CompletionCase{"channel_enable_clear", 1u << 23, 1, 0, 0},
                      CompletionCase{"master_enable_clear", 0x007F0000, 1, 0, 0},
                      CompletionCase{"forced_master_flag", kAllInterruptsEnabled | (1u << 15), 1, 1u << 29, 0}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

TEST_F(DmaRegisters, ClearingEveryFlagRearmsTheEdge)
{
    enable_all_interrupts();
    // Two channels set two flags, but the master flag rises just once, with the first.
    set_reg(chcr_addr(DMA_CH_PIO), kChcrStart);
    set_reg(chcr_addr(DMA_CH_OTC), kChcrStart);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
    // Writing ones to bits 24-30 clears the flags. That lowers the master flag, so the next
    // completion is a rising edge again.
    set_reg(kDicr, kAllInterruptsEnabled | 0x7F000000);
    EXPECT_EQ(reg(kDicr) & 0xFF000000, 0u);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);  // clearing flags never raises
    set_reg(chcr_addr(DMA_CH_PIO), kChcrStart);
    EXPECT_EQ(g_fakes.dma_irqs, 2u);
}

TEST_F(DmaRegisters, ADisabledChannelKeepsItsStartBitAndALaterDpcrWriteDoesNotStartIt)
{
    // With DPCR 0 the CHCR store is kept but starts nothing, and the later DPCR store does not
    // look for waiting start bits.
    set_reg(kDpcr, 0);
    set_reg(madr_addr(DMA_CH_OTC), 0x100);
    set_reg(bcr_addr(DMA_CH_OTC), 4);
    set_reg(chcr_addr(DMA_CH_OTC), kChcrStart);
    set_reg(kDpcr, kAllChannelsEnabled);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_OTC)), kChcrStart);
    // A clear of four entries would have put a link to 0xFC here and the end marker at 0xF4.
    EXPECT_EQ(ram_word(0x100), 0u);
    EXPECT_EQ(ram_word(0xF4), 0u);
}

TEST_F(DmaRegisters, ByteStoresToChcrStartAndStopOnlyThroughItsTopByte)
{
    set_reg(kDpcr, kAllChannelsEnabled);
    set_reg(bcr_addr(DMA_CH_SPU), 16);
    set_reg(chcr_addr(DMA_CH_SPU), kFromRam);
    // Only byte 3 is stored, yet the channel starts with the direction bit set earlier; the other
    // bytes of CHCR keep their values.
    dma_write_masked(chcr_addr(DMA_CH_SPU), 0x01000000, 0xFF000000);
    EXPECT_EQ(g_fakes.spu_written.size(), 16u);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_SPU)), kFromRam | kChcrStart);
    dma_write_masked(chcr_addr(DMA_CH_SPU), 0x00000000, 0x000000FF);  // byte 0: neither
    // The low-byte store has not disturbed the pending completion: 16 words x 48 cycles = 768.
    EXPECT_EQ(dma_cycles_to_internal_event(), 768u);
    dma_write_masked(chcr_addr(DMA_CH_SPU), 0x00000000, 0xFF000000);  // byte 3 clear: stop
    // The stop drops the pending completion, so there is no event left to wait for.
    EXPECT_EQ(dma_cycles_to_internal_event(), kDmaNoEvent);
    dma_advance(1000);
    EXPECT_EQ(g_fakes.dma_irqs, 0u);
}

TEST_F(DmaRegisters, MaskedDicrWritesFollowTheWriteRule)
{
    // The mask selects bits 8-15, and the value sits at its place in the full word, not shifted
    // down.
    dma_write_masked(kDicr, 0x00008000, 0x0000FF00);  // force, from its byte lane
    EXPECT_EQ(reg(kDicr), 0x80008000u);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
    dma_write_masked(kDicr, 0x00000000, 0x0000FF00);
    EXPECT_EQ(reg(kDicr), 0u);

    DmaTraceRing ring{};
    dma_debug_get_trace(&ring);
    // One record for each of the two stores. DICR belongs to no channel, hence -1, and dicr_after
    // includes the derived bit 31.
    ASSERT_EQ(ring.seq, 2u);
    const DmaTraceRecord& w = ring.records[0];
    EXPECT_EQ(w.kind, kDmaTraceDicrWrite);
    EXPECT_EQ(w.channel, -1);
    EXPECT_EQ(w.mask, 0x0000FF00u);
    EXPECT_EQ(w.dicr_after, 0x80008000u);
}

}  // namespace
}  // namespace dma_test
