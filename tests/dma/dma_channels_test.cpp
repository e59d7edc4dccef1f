// What each channel moves: ordering-table clears, GPU blocks and linked lists, SPU and PIO words,
// CD-ROM loads into RAM, and the length limit.
#include <gtest/gtest.h>

#include "runtime/dma/dma.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "tests/dma/dma_fakes.h"

namespace dma_test {
namespace {

using DmaChannels = DmaMachine;

TEST_F(DmaChannels, OrderingTableClearLinksEachEntryDownwardsAndEndsTheLowest)
{
    // BCR 1 asks for a single entry. It is both the first and the lowest, so it gets the end
    // marker instead of a link, and the word below it stays zero.
    start(DMA_CH_OTC, 0x80100010, 1, 0);
    EXPECT_EQ(ram_word(0x100010), 0x00FFFFFFu);
    EXPECT_EQ(ram_word(0x10000C), 0u);
    EXPECT_EQ(reg(madr_addr(DMA_CH_OTC)), 0x80100010u);  // MADR stays

    // The entries run downwards: 65,536 words are 0x40000 bytes, so from 0x1FFFFC the lowest one
    // is 0x1FFFFC - 0x3FFFC = 0x1C0000. That one holds the end marker, the one above it links to
    // it, and 0x1BFFFC is out of reach.
    start(DMA_CH_OTC, 0x1FFFFC, 0, kSyncBlocks | 0x70000000);  // BCR 0: 65,536 entries; sync mode ignored
    EXPECT_EQ(ram_word(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(ram_word(0x1C0004), 0x1C0000u);
    EXPECT_EQ(ram_word(0x1C0000), 0x00FFFFFFu);
    EXPECT_EQ(ram_word(0x1BFFFC), 0u);
    // No dma_advance has run since the start, so the clear and its completion both happen inside
    // the CHCR store.
    EXPECT_EQ(reg(chcr_addr(DMA_CH_OTC)) & kChcrStart, 0u);

    // The clear moves BCR low entries whatever the sync mode, so BCR high does not count.
    start(DMA_CH_OTC, 0x3000, 0x00090002, kSyncBlocks);
    EXPECT_EQ(ram_word(0x3000), 0x2FFCu);
    EXPECT_EQ(ram_word(0x2FFC), 0x00FFFFFFu);
    // Multiplying by BCR high would give 9 x 2 = 18 entries and reach this word; with two entries
    // it stays zero.
    EXPECT_EQ(ram_word(0x2FF8), 0u);
}

TEST_F(DmaChannels, GpuBlocksSendEveryWordWithItsAddressAndCompleteAfterOneCyclePerWord)
{
    for (uint32_t i = 0; i < 6; ++i)
        set_ram_word(0x2000 + 4 * i, 0xA0 + i);
    // BCR 0x00030002 is 3 blocks of 2 words. The six words lie at 0x2000 to 0x2014, and MADR ends
    // one step past the last, at 0x2018.
    start(DMA_CH_GPU, 0x2000, 0x00030002, kFromRam | kSyncBlocks);
    // The words reach GP0 inside the start; only the completion waits for the cycles. An ASSERT,
    // because the next line indexes the sixth word.
    ASSERT_EQ(g_fakes.gp0.size(), 6u);
    EXPECT_EQ(g_fakes.gp0[5], (Gp0Word{0x2014, 0xA5}));
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x2018u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 6u);
    dma_advance(5);
    EXPECT_NE(reg(chcr_addr(DMA_CH_GPU)) & kChcrStart, 0u);
    dma_advance(1);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_GPU)) & kChcrStart, 0u);

    // From the GPU: GPUREAD words into RAM, downwards.
    start(DMA_CH_GPU, 0x3008, 0x00010003, kSyncBlocks | kStepBack);
    // The fake GPUREAD counts up from 0, so the values show the order of the three stores: 0x3008
    // first, 0x3000 last. MADR ends one step below that.
    EXPECT_EQ(ram_word(0x3008), 0u);
    EXPECT_EQ(ram_word(0x3004), 1u);
    EXPECT_EQ(ram_word(0x3000), 2u);
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x2FFCu);
}

// A GPU block transfer counts BCR low x BCR high as written: a zero half moves nothing and completes
// at once, however large the other half is.
TEST_F(DmaChannels, GpuBlocksWithAZeroHalfMoveNothingAndCompleteAtOnce)
{
    // The first, third and fourth values have a zero low half, the second a zero high half. Zero
    // is not taken as 65,536 here, unlike in the ordering-table clear and the SPU channel.
    for (uint32_t bcr : {0x00010000u, 0x00000010u, 0x00090000u, 0xFFFF0000u}) {
        g_fakes.gp0.clear();
        // MADR loses its segment bits and its two low bits even though no word moves: 0x80002002
        // reads back as 0x2000.
        start(DMA_CH_GPU, 0x80002002, bcr, kFromRam | kSyncBlocks);
        EXPECT_TRUE(g_fakes.gp0.empty()) << std::hex << bcr;
        EXPECT_EQ(reg(chcr_addr(DMA_CH_GPU)) & kChcrStart, 0u) << std::hex << bcr;
        EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x2000u) << std::hex << bcr;
    }
}

TEST_F(DmaChannels, ATransferOfMoreThan2MiBStopsTheProgram)
{
    // 0x900 blocks of 0x100 words are 0x90000 words, above the 0x80000 words that fit in 2 MiB.
    // EXPECT_EXIT runs the start in a child process, so the exit does not end the test program,
    // and matches the message on stderr.
    EXPECT_EXIT(start(DMA_CH_GPU, 0, 0x09000100, kFromRam | kSyncBlocks), ::testing::ExitedWithCode(1),
                "DMA ch2 insane transfer length 0x90000 words \\(MADR=0x00000000 BCR=0x09000100 CHCR=0x01000201\\)");
    // On this channel a BCR low of zero counts as 0x10000 words, so 9 blocks give 0x90000. The GPU
    // channel moves nothing for such a BCR.
    EXPECT_EXIT(start(DMA_CH_SPU, 0, 0x00090000, kFromRam | kSyncBlocks), ::testing::ExitedWithCode(1),
                "DMA ch4 insane transfer length 0x90000 words");
}

TEST_F(DmaChannels, GpuToRamOutsideBlockModeMovesNothing)
{
    // CHCR 0 means to RAM with sync mode 0. The GPUREAD counter stays at 0, which proves the GPU
    // was not read, and the channel completes without an advance.
    start(DMA_CH_GPU, 0x4000, 4, 0);
    EXPECT_EQ(g_fakes.gpuread_next, 0u);
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x4000u);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_GPU)) & kChcrStart, 0u);
}

// A list in RAM: node 0x1000 (empty) -> 0x1100 (two words) -> 0x1200 (one word, end).
TEST_F(DmaChannels, LinkedListSendsEveryPacketWordInListOrderAndChargesHeadersToo)
{
    // A node header holds the packet's word count in its top byte and the next node's address in
    // the low 24 bits: 0x02001200 is two words, then node 0x1200.
    set_ram_word(0x1000, 0x00001100);
    set_ram_word(0x1100, 0x02001200);
    set_ram_word(0x1104, 0x11111111);
    set_ram_word(0x1108, 0x22222222);
    set_ram_word(0x1200, 0x01FFFFFF);
    set_ram_word(0x1204, 0x33333333);
    start(DMA_CH_GPU, 0x80001000, 0, kFromRam | kSyncList);
    EXPECT_EQ(g_fakes.gp0, (std::vector<Gp0Word>{{0x1104, 0x11111111}, {0x1108, 0x22222222}, {0x1204, 0x33333333}}));
    // MADR follows the link just read, so it ends on the marker and not on the last node's
    // address.
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x00FFFFFFu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 6u);  // three headers and three packet words
}

// The widescreen engine's UI prepass sees the list from its first node before any packet is sent,
// with the walk's ordering-table rank reset; the walk leaves the rank reset again.
TEST_F(DmaChannels, LinkedListRunsTheBoundPrepassFromItsFirstNodeFirst)
{
    // The hook lambda captures nothing, so it records into statics. They are emptied first because
    // they outlive one run of the test.
    static std::vector<uint32_t> starts;
    static std::vector<int> ranks;
    static size_t words_before = 0;
    starts.clear();
    ranks.clear();
    GpuWsHooks hooks{};
    hooks.prepass_linked_list = [](uint32_t start_address) {
        starts.push_back(start_address);
        ranks.push_back(gp0_ot_rank);
        words_before = g_fakes.gp0.size();
    };
    gpu_ws_bind_hooks(&hooks);
    // A leftover rank that would turn up in ranks if the walk reset it only after calling the
    // prepass.
    gp0_ot_rank = 7;
    set_ram_word(0x1000, 0x00001100);
    set_ram_word(0x1100, 0x01FFFFFF);
    set_ram_word(0x1104, 0x11111111);
    start(DMA_CH_GPU, 0x80001000, 0, kFromRam | kSyncList);
    // The binding is global, so it is undone before the checks and does not outlast this test and
    // its local hooks.
    gpu_ws_bind_hooks(nullptr);
    EXPECT_EQ(starts, std::vector<uint32_t>{0x1000});
    EXPECT_EQ(ranks, std::vector<int>{-1});
    EXPECT_EQ(words_before, 0u);
    EXPECT_EQ(g_fakes.gp0.size(), 1u);
    EXPECT_EQ(gp0_ot_rank, -1);
}

TEST_F(DmaChannels, LinkedListEndMarkerAloneSendsNothingAndChargesOne)
{
    // A header with no words whose link is already the end marker: the one header read still costs
    // one cycle.
    set_ram_word(0x1000, 0x00FFFFFF);
    start(DMA_CH_GPU, 0x1000, 0, kFromRam | kSyncList);
    EXPECT_TRUE(g_fakes.gp0.empty());
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x00FFFFFFu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
}

TEST_F(DmaChannels, ALoopingListStopsAtTheNodeLimitAndCompletesNormally)
{
    // Two nodes that link to each other, so the end marker never comes and only the node limit
    // ends the walk.
    set_ram_word(0x1000, 0x00001010);
    set_ram_word(0x1010, 0x01001000);
    set_ram_word(0x1014, 0xE1000000);
    start(DMA_CH_GPU, 0x1000, 0, kFromRam | kSyncList);
    // 262,145 nodes: 131,073 empty ones and 131,072 with one word.
    EXPECT_EQ(g_fakes.gp0.size(), 131072u);
    // The walk starts at the empty node and visits an odd number of nodes, so its last one is
    // again 0x1000, whose link is 0x1010.
    EXPECT_EQ(reg(madr_addr(DMA_CH_GPU)), 0x1010u);
    // An empty node costs its header alone, the other one header plus word: 131,073 + 262,144 =
    // 393,217 cycles.
    const uint32_t charged = 131073 + 2 * 131072;
    EXPECT_EQ(dma_cycles_to_internal_event(), charged);
    dma_advance(charged);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_GPU)) & kChcrStart, 0u);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
}

TEST_F(DmaChannels, SpuAndPioMoveTheirWordsThroughTheBus)
{
    set_ram_word(0x500, 7);
    set_ram_word(0x504, 8);
    start(DMA_CH_SPU, 0x500, 0x00010002, kFromRam | kSyncBlocks);
    EXPECT_EQ(g_fakes.spu_written, (std::vector<uint32_t>{7, 8}));
    // Three words from the fake's counter: 0, 1 and 2 at 0x600, 0x604 and 0x608.
    start(DMA_CH_SPU, 0x600, 3, 0);
    EXPECT_EQ(ram_word(0x608), 2u);
    EXPECT_EQ(reg(madr_addr(DMA_CH_SPU)), 0x60Cu);

    // A non-zero word beforehand, so that reading zero afterwards proves the channel stored
    // something.
    set_ram_word(0x700, 0xDEAD);
    start(DMA_CH_PIO, 0x700, 1, 0);  // to RAM: zeros
    EXPECT_EQ(ram_word(0x700), 0u);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_PIO)) & kChcrStart, 0u);
}

TEST_F(DmaChannels, CdromLoadMovesSectorWordsLogsTheLoadAndHandsItToTheCapture)
{
    g_fakes.cdrom_words = {1, 2, 3, 4};
    g_fakes.cdrom_setloc_lba = 24;
    const uint64_t logged = cd_dma_log_get_total();  // the log outlives dma_init
    // One block of four words. The start arms the load; the words move as cycles are advanced.
    start(DMA_CH_CDROM, 0x80010000, 0x00010004, kSyncBlocks);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    // Two cycles move two words, so the third is still zero in RAM.
    dma_advance(2);
    EXPECT_EQ(ram_word(0x10004), 2u);
    EXPECT_EQ(ram_word(0x10008), 0u);
    dma_advance(10);
    EXPECT_EQ(ram_word(0x1000C), 4u);
    EXPECT_EQ(reg(madr_addr(DMA_CH_CDROM)), 0x10010u);
    EXPECT_EQ(reg(chcr_addr(DMA_CH_CDROM)) & kChcrStart, 0u);
    EXPECT_EQ(g_fakes.dma_irqs, 1u);
    // The first call announces the load, the second hands over the stored data. Both carry the
    // address without segment bits and the length in bytes, 4 words x 4 = 16.
    EXPECT_EQ(g_fakes.captures, (std::vector<CaptureCall>{{true, 0x10000, 16}, {false, 0x10000, 16}}));
    ASSERT_EQ(cd_dma_log_get_total(), logged + 1);
    int32_t lba = 0;
    uint32_t address = 0, size = 0;
    cd_dma_log_get_entry(logged, &lba, &address, &size);
    EXPECT_EQ(lba, 24);
    EXPECT_EQ(address, 0x10000u);
    EXPECT_EQ(size, 16u);
    // An index one past the newest entry answers with LBA -1.
    cd_dma_log_get_entry(logged + 1, &lba, &address, &size);
    EXPECT_EQ(lba, -1);

    CdromDmaHistoryRing ring{};
    dma_debug_get_cdrom_history(&ring);
    ASSERT_EQ(ring.seq, 1u);
    EXPECT_EQ(ring.entries[0].completed, 1u);
    EXPECT_EQ(ring.entries[0].moved_words, 4u);
    EXPECT_EQ(ring.entries[0].last_words[3], 4u);
}

TEST_F(DmaChannels, CdromLoadsIntoTheTopOfRamOrDownwardsAreNeitherLoggedNorCaptured)
{
    g_fakes.cdrom_setloc_lba = 5;
    const uint64_t logged = cd_dma_log_get_total();  // the log outlives dma_init
    g_fakes.cdrom_words = {1, 2};
    // This load starts in the top of RAM and adds nothing to captures, not even an announcement.
    start(DMA_CH_CDROM, 0x1C0000, 2, 0);
    dma_advance(2);
    g_fakes.cdrom_words = {1, 2};
    start(DMA_CH_CDROM, 0x1000, 2, kStepBack);
    dma_advance(2);
    EXPECT_EQ(ram_word(0xFFC), 2u);
    EXPECT_EQ(cd_dma_log_get_total(), logged);
    // The downward load is announced (it starts below the top) but not stored.
    EXPECT_EQ(g_fakes.captures, (std::vector<CaptureCall>{{true, 0x1000, 8}}));
    EXPECT_EQ(g_fakes.dma_irqs, 1u);  // both completed; the second flag found the first one up
}

TEST_F(DmaChannels, CdromLoadStoppedByAChcrStoreClosesItsHistoryUncompleted)
{
    // One word for a four-word load: the drive runs dry after it and the channel stays active,
    // waiting.
    g_fakes.cdrom_words = {9};
    start(DMA_CH_CDROM, 0x2000, 4, 0);
    dma_advance(4);
    // Clearing the start bit in mid-load abandons the rest. The history entry keeps the one word
    // moved, and neither a DICR flag nor an interrupt follows.
    set_reg(chcr_addr(DMA_CH_CDROM), 0);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
    CdromDmaHistoryRing ring{};
    dma_debug_get_cdrom_history(&ring);
    ASSERT_EQ(ring.seq, 1u);
    EXPECT_EQ(ring.entries[0].completed, 0u);
    EXPECT_EQ(ring.entries[0].moved_words, 1u);
    EXPECT_EQ(g_fakes.dma_irqs, 0u);
    EXPECT_EQ(reg(kDicr) & 0x7F000000, 0u);
}

TEST_F(DmaChannels, CdromFromRamClearsTheStartBitsAndSetsNoFlag)
{
    // Bits 24 and 28 are both cleared by the store itself, which leaves just the direction bit,
    // and this does not count as a completion.
    start(DMA_CH_CDROM, 0x2000, 4, kFromRam | (1u << 28));
    EXPECT_EQ(reg(chcr_addr(DMA_CH_CDROM)), kFromRam);
    EXPECT_EQ(reg(kDicr) & 0x7F000000, 0u);
    EXPECT_EQ(g_fakes.dma_irqs, 0u);
}

TEST_F(DmaChannels, CdromWithBcrLowZeroAsksTheDriveForTheSectorLength)
{
    g_fakes.cdrom_sector_words = 3;
    g_fakes.cdrom_words = {1, 2, 3, 4};
    start(DMA_CH_CDROM, 0x2000, 0, 0);
    // Far more cycles than needed and a fourth word in the queue, so it is the sector length of 3
    // that ends the load, at 0x2000 + 12 = 0x200C.
    dma_advance(100);
    EXPECT_EQ(reg(madr_addr(DMA_CH_CDROM)), 0x200Cu);
    EXPECT_EQ(g_fakes.cdrom_words.size(), 1u);
}

}  // namespace
}  // namespace dma_test
