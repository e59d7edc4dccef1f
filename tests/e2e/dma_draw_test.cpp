// Translated guest code clears an ordering table with DMA channel 6, links packets into it and sends
// it to the GPU as a linked list through DMA channel 2; the frame it draws equals the list's packets
// drawn directly, and the completion raised the DMA interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/e2e_machine.h"
#include "tests/e2e/programs/e2e_dma_layout.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace e2e_test {
namespace {

inline constexpr uint32_t kVblanks = 3;

class DmaDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
        std::string error;
        ASSERT_TRUE(load_fixture(CORVANE_GUEST_ELF_e2e_dma, CORVANE_GUEST_EXE_e2e_dma, &fixture_, &error)) << error;
    }

    corvane_test::TempWorkingFolder folder_{"corvane_e2e_dma"};
    Fixture fixture_;
};

// The packet words of the list that starts at `node`, in the order the DMA sends them.
std::vector<uint32_t> list_words(const RunResult& run, uint32_t node)
{
    std::vector<uint32_t> words;
    for (uint32_t nodes = 0; nodes < 64; ++nodes) {
        const uint32_t header = run.word(node);
        for (uint32_t i = 1; i <= header >> 24; ++i)
            words.push_back(run.word(node + 4 * i));
        if ((header & FXD_ADDR_MASK) == FXD_LIST_END)
            return words;
        node = header & FXD_ADDR_MASK;
    }
    ADD_FAILURE() << "the list does not end";
    return words;
}

TEST_F(DmaDrawTest, OrderingTableClearedAndSentByDmaDrawsTheFrame)
{
    const RunResult run = run_machine(fixture_, {kVblanks, true, false});
    ASSERT_EQ(run.callbacks, kVblanks);
    EXPECT_EQ(run.word(fixture_symbol(fixture_, "fxd_done")), 1u);
    EXPECT_EQ(run.word(fixture_symbol(fixture_, "fxd_irq_seen")), FXD_IRQ_DMA);
    EXPECT_GT(run.word(fixture_symbol(fixture_, "fxd_polls")), 0u);

    // The clear linked every slot to the one below it and ended the lowest; the packets took the
    // links of their slots.
    const uint32_t ot = fixture_symbol(fixture_, "fxd_ot");
    EXPECT_EQ(run.word(ot), FXD_LIST_END);
    for (uint32_t slot = 1; slot < FXD_OT_ENTRIES; ++slot) {
        const uint32_t entry = run.word(ot + 4 * slot);
        if (slot == FXD_SLOT_CLEAR || slot == FXD_SLOT_TRIANGLE || slot == FXD_SLOT_QUAD)
            EXPECT_EQ(run.word(entry & FXD_ADDR_MASK) & FXD_ADDR_MASK, (ot + 4 * (slot - 1)) & FXD_ADDR_MASK) << slot;
        else
            EXPECT_EQ(entry, (ot + 4 * (slot - 1)) & FXD_ADDR_MASK) << slot;
    }

    const std::vector<uint32_t> gp0 = list_words(run, ot + 4 * (FXD_OT_ENTRIES - 1));
    ASSERT_EQ(gp0.size(), 7u + 4u + 8u);
    EXPECT_EQ(gp0.front(), FXD_GP0_DRAW_MODE);
    EXPECT_EQ(gp0.back(), FXD_XY(310, 220));
    const std::vector<uint32_t> gp1 = {FXD_GP1_RESET, FXD_GP1_DISPLAY_ON, FXD_GP1_MODE_320X240, FXD_GP1_DISPLAY_START_0};
    EXPECT_EQ(run.vram_digest, reference_vram_digest(gp1, gp0));
}

}  // namespace
}  // namespace e2e_test
