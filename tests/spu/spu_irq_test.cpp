// The IRQ address: hits from the transfer FIFO, DMA, a voice's block fetch and the reverb's work
// area, once until acknowledged.
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

inline constexpr uint32_t kTarget = 0x2800;  // byte address of the IRQ unit
inline constexpr uint16_t kCntIrq = kCntOn | kSpuCntIrqEnable;

class SpuIrqTest : public SpuTest {
protected:
    void arm(uint16_t cnt = kCntIrq)
    {
        spu_write(kIrqAddr, kTarget / 8);
        spu_write(kSpuCntAddr, cnt);
    }
    bool raised() const { return (i_stat & kIrqBit) != 0; }
};

TEST_F(SpuIrqTest, TransferFifoHitsOnTheWriteThatTouchesTheUnit)
{
    arm();
    spu_write(kTransferAddr, (kTarget - 8) / 8);
    for (int i = 0; i < 4; ++i)
        spu_write(kFifo, 0x1111);
    EXPECT_FALSE(raised());
    spu_write(kFifo, 0x2222);
    EXPECT_TRUE(raised());
    EXPECT_EQ(spu_get_ram_ptr()[kTarget], 0x22);
    EXPECT_EQ(spu_read(kStatus) & kSpuCntIrqEnable, kSpuCntIrqEnable);
}

TEST_F(SpuIrqTest, DmaWordsHitAndMoveTheTransferAddress)
{
    arm();
    spu_write(kTransferAddr, (kTarget - 16) / 8);
    for (int i = 0; i < 4; ++i)
        spu_dma_write(0xA0B0C0D0);
    EXPECT_FALSE(raised());
    spu_dma_write(0x04030201);
    EXPECT_TRUE(raised());

    spu_write(kTransferAddr, kTarget / 8);
    EXPECT_EQ(spu_dma_read(), 0x04030201u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuIrqTest, AVoiceBlockFetchHits)
{
    put_block(kTarget, {0, kBlockLoopEnd | kBlockRepeat, 1});
    setup_voice(2, kTarget);
    arm();
    EXPECT_FALSE(raised());
    key_on(2);
    render(1);
    EXPECT_TRUE(raised());
}

TEST_F(SpuIrqTest, ReverbReadsHitEvenWithTheReverbDisabled)
{
    // All reverb registers 0: the source reads land at the work position, which starts at the
    // area's start; the reverb runs on the second frame of each pair.
    spu_write(kWorkStart, kTarget / 8);
    arm(kCntIrq);  // reverb master enable (bit 7) clear
    render(1);
    EXPECT_FALSE(raised());
    render(1);
    EXPECT_TRUE(raised());
}

TEST_F(SpuIrqTest, TheFlagHoldsUntilBitSixIsWrittenClear)
{
    arm();
    spu_write(kTransferAddr, kTarget / 8);
    EXPECT_TRUE(raised()) << "the transfer address write itself checks";
    i_stat = 0;
    spu_write(kFifo, 0);
    spu_write(kTransferAddr, kTarget / 8);
    EXPECT_FALSE(raised()) << "no second interrupt while the flag is set";

    spu_write(kSpuCntAddr, kCntOn);
    EXPECT_EQ(spu_read(kStatus) & kSpuCntIrqEnable, 0u);
    spu_write(kSpuCntAddr, kCntIrq);
    EXPECT_TRUE(raised()) << "enabling again checks at the transfer address";
}

TEST_F(SpuIrqTest, NothingHitsWithTheInterruptDisabled)
{
    arm(kCntOn);
    spu_write(kTransferAddr, kTarget / 8);
    spu_write(kFifo, 1);
    spu_dma_write(1);
    EXPECT_FALSE(raised());
}

TEST_F(SpuIrqTest, TransfersWrapAtTheEndOfRam)
{
    spu_write(kTransferAddr, 0xFFFF);  // byte 0x7FFF8
    spu_dma_write(0x11111111);
    spu_dma_write(0x22222222);
    EXPECT_EQ(g_spu.transfer_addr, 0u);
    spu_dma_write(0x33333333);
    EXPECT_EQ(spu_get_ram_ptr()[0x7FFFF], 0x22);
    EXPECT_EQ(spu_get_ram_ptr()[0], 0x33);
}

}  // namespace
