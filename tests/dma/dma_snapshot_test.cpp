// Snapshot section 12.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/dma/dma.h"
#include "tests/dma/dma_fakes.h"

namespace dma_test {
namespace {

using DmaSnapshot = DmaMachine;

TEST_F(DmaSnapshot, ASectionWrittenAndReadBackRestoresRegistersAndRecords)
{
    // Two different kinds of record to save: a delayed completion, and a channel paced by the
    // MDEC.
    start(DMA_CH_SPU, 0x100, 16, kFromRam);
    start(DMA_CH_MDEC_OUT, 0x8000, 40, 0);
    dma_advance(5);
    set_reg(madr_addr(DMA_CH_CDROM), 0x12345678);
    ASSERT_EQ(dma_snapshot_bytes(), 209u);
    // A null buffer just asks for the length.
    EXPECT_EQ(dma_snapshot_write(nullptr), 209u);
    std::vector<uint8_t> saved(209);
    ASSERT_EQ(dma_snapshot_write(saved.data()), 209u);
    // Seven channels with three 4-byte registers each fill bytes 0-83, so DPCR starts at 84.
    EXPECT_EQ(saved[84], 0xFF);  // DPCR, little-endian
    EXPECT_EQ(saved[110], 1);    // channel 1's record is active

    const uint32_t irqs = g_fakes.dma_irqs;
    // Wipes the controller, so that what is read back can come from the saved bytes alone.
    dma_init();
    ASSERT_EQ(dma_snapshot_read(saved.data(), 209), 1);
    EXPECT_EQ(g_fakes.dma_irqs, irqs);
    std::vector<uint8_t> again(209);
    dma_snapshot_write(again.data());
    EXPECT_EQ(again, saved);
    EXPECT_EQ(reg(madr_addr(DMA_CH_CDROM)), 0x12345678u);
    // The five cycles spent before saving stay spent: 763 are left.
    EXPECT_EQ(dma_cycles_to_internal_event(), 768u - 5u);
}

TEST_F(DmaSnapshot, ASectionOfAnyOtherLengthIsRefused)
{
    // 210 bytes, so that the longer length stays inside the buffer; the 0xFF filling would show in
    // MADR if a refused section were partly applied.
    std::vector<uint8_t> bytes(210, 0xFF);
    set_reg(madr_addr(0), 0x42);
    EXPECT_EQ(dma_snapshot_read(bytes.data(), 208), 0);
    EXPECT_EQ(dma_snapshot_read(bytes.data(), 210), 0);
    EXPECT_EQ(reg(madr_addr(0)), 0x42u);
}

}  // namespace
}  // namespace dma_test
