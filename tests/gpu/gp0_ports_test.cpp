#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "gpu_core_fixture.h"
#include "runtime/core/debug_rings.h"
#include "runtime/diag/debug_server.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gpu_internal.h"
#include "tests/support/temp_folder.h"

namespace {

using Calls = std::vector<BackendCall>;
constexpr uint32_t kPolylineEnd = 0x55555555;

TEST_F(GpuCore, MonoPolylineDrawsSegmentsUntilTheTerminator)
{
    gp0({0x4A0000F8, xy(0, 0), xy(10, 0), xy(10, 10), kPolylineEnd});
    // Back to idle: the next word is a command again.
    gp0({0x40000000, xy(1, 1), xy(2, 2)});
    EXPECT_EQ(calls("set_semi_transparency").front(), (BackendCall{"set_semi_transparency", {1, 0}}));
    EXPECT_EQ(draws(), (Calls{{"draw_line", {0, 0, 10, 0, 0x1F}},
                              {"draw_line", {10, 0, 10, 10, 0x1F}},
                              {"draw_line", {1, 1, 2, 2, 0}}}));
}

TEST_F(GpuCore, PolylineTerminatorsAndOversizedSegments)
{
    gp0({0x48000000, kPolylineEnd});  // start then terminator: nothing drawn
    gp0({0x48000000, 0x50005000});    // any word of the pattern ends it
    // A segment of 1024 pixels is skipped, but its end still becomes the previous vertex.
    gp0({0x48000000, xy(-512, 0), xy(512, 0), xy(512, 8), kPolylineEnd});
    EXPECT_EQ(draws(), (Calls{{"draw_line", {512, 0, 512, 8, 0}}}));
}

TEST_F(GpuCore, ShadedPolylineAlternatesColoursAndVerticesAndAColourCanEndIt)
{
    gp0({0x580000F8, xy(0, 0), 0x00F80000, xy(8, 0), 0x0000F800, xy(8, 8), 0x5A1B5C2D});
    // The colour word matched the terminator pattern: the machine is idle again.
    gp0({0x40000000, xy(1, 1), xy(2, 2)});
    EXPECT_EQ(draws(), (Calls{{"draw_shaded_line", {0, 0, 0x1F, 8, 0, 0x7C00}},
                              {"draw_shaded_line", {8, 0, 0x7C00, 8, 8, 0x03E0}},
                              {"draw_line", {1, 1, 2, 2, 0}}}));
}

TEST_F(GpuCore, OddUploadCommitsAtItsLastPixelAndIgnoresTheRest)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gp0({0xA0000000, xy(1022, 510), 0x00030003});
    gp0({0x00020001, 0x00040003, 0x00060005, 0x00080007});
    EXPECT_TRUE(calls("vram_transfer_in").empty());
    gp0({0x7FFF0009});  // ninth pixel in the low half; the high half is ignored
    EXPECT_EQ(calls("vram_transfer_in"), (Calls{{"vram_transfer_in", {1022, 510, 3, 3}}}));
    EXPECT_EQ(g_transfer_pixels, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The rectangle wraps at both VRAM edges.
    EXPECT_EQ(pixel(1022, 510), 1);
    EXPECT_EQ(pixel(0, 510), 3);
    EXPECT_EQ(pixel(0, 0), 9);
    EXPECT_EQ(pixel(1, 0), 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    // The next word is a command again.
    gp0({0x40000000, xy(1, 1), xy(2, 2)});
    EXPECT_EQ(calls("draw_line").size(), 1u);
}

TEST_F(GpuCore, UploadMaskBitsProtectAndForce)
{
    pixel(0, 0) = 0x8001;
    gp0({0xE6000002, 0xA0000000, xy(0, 0), 0x00010002, 0x22221111});
    EXPECT_EQ(pixel(0, 0), 0x8001);
    EXPECT_EQ(pixel(1, 0), 0x2222);
    gp0({0xE6000001, 0xA0000000, xy(4, 0), 0x00010002, 0x00050004});
    EXPECT_EQ(pixel(4, 0), 0x8004);
    EXPECT_EQ(pixel(5, 0), 0x8005);
}

TEST_F(GpuCore, ZeroSizedTransferMeansTheWholeVram)
{
    gp0({0xA0000000, xy(0, 0), 0});
    uint32_t x, y, w, h, w0, w1, count;
    ASSERT_EQ(gpu_get_a0_history(gpu_get_a0_count() - 1, &x, &y, &w, &h, &w0, &w1, &count), 1);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 512u);
    // GP1(01) abandons the transfer without committing it.
    gp0({0x11111111});
    gp1(0x01000000);
    gp0({0x40000000, xy(1, 1), xy(2, 2)});
    EXPECT_TRUE(calls("vram_transfer_in").empty());
    EXPECT_EQ(calls("draw_line").size(), 1u);
}

TEST_F(GpuCore, RingRecordsPacketsAndPolylineStartsInOrder)
{
    debug_rings_arm();
    const uint64_t before = gpu_gp0_ring_total();
    s_frame_count = 0x1234;
    gp0({0x00000000, 0x20000000, xy(0, 0), xy(1, 0), xy(0, 1), 0x48000000, xy(0, 0), kPolylineEnd});
    ASSERT_EQ(gpu_gp0_ring_total() - before, 3u);
    s_frame_count = 0;
    GP0RingRecord out[4];
    const int n = gpu_gp0_ring_dump_frame(0x1234, out, 4);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[n - 3].opcode, 0x00);
    EXPECT_EQ(out[n - 2].opcode, 0x20);
    EXPECT_EQ(out[n - 2].word_count, 4);
    EXPECT_EQ(out[n - 2].words[3], xy(0, 1));
    EXPECT_EQ(out[n - 1].opcode, 0x48);
    EXPECT_EQ(out[n - 1].word_count, 1);
    EXPECT_EQ(out[n - 1].ot_rank, 0xFFFF);
}

// Fills the history to its limit, then sends one more transfer; exits 0 when that transfer's words
// counted into the last record.
void fill_upload_history_and_exit()
{
    while (gpu_get_a0_count() < GPU_A0_HISTORY_MAX)
        GpuCore::gp0({0xA0000000, xy(0, 0), 0x00010002, 0x00020001});
    GpuCore::gp0({0xA0000000, xy(8, 8), 0x00010004, 0x11111111, 0x22222222});
    uint32_t x, y, w, h, w0, w1, count;
    const bool last = gpu_get_a0_history(GPU_A0_HISTORY_MAX - 1, &x, &y, &w, &h, &w0, &w1, &count) == 1;
    const bool beyond = gpu_get_a0_history(GPU_A0_HISTORY_MAX, &x, &y, &w, &h, &w0, &w1, &count) == 0;
    const bool ok = gpu_get_a0_count() == GPU_A0_HISTORY_MAX && last && beyond && x == 0 && count == 3 &&
                    w0 == 0x00020001;
    std::exit(ok ? 0 : 2);
}

TEST_F(GpuCore, UploadHistoryStopsAt128RecordsAndKeepsCountingIntoTheLast)
{
    // The history is process-wide and never reset, so the check runs in a child of its own.
    EXPECT_EXIT(fill_upload_history_and_exit(), ::testing::ExitedWithCode(0), "");
}

// No command word stops the program: the console ignores the unknown ones (counted here), GP1(09h)
// is the texture-disable permission and GP0(1Fh) the GPU's interrupt request.
TEST_F(GpuCore, UnknownCommandsAreIgnoredAndTheRunGoesOn)
{
    struct Word {
        bool gp1;
        uint32_t word;
        uint64_t ignored;  // added to the ignored count
    };
    const Word words[] = {{false, 0xF0123456, 1}, {false, 0xFE000000, 1}, {true, 0x20000000, 1},
                          {true, 0x0F000000, 1},  {true, 0x09000001, 0},  {false, 0xFF000000, 0}};
    for (const Word& w : words) {
        const uint64_t before = g_gpu_ignored_commands;
        if (w.gp1)
            gp1(w.word);
        else
            gp0({w.word});
        EXPECT_EQ(g_gpu_ignored_commands - before, w.ignored) << std::hex << w.word;
    }
    EXPECT_EQ(g_gpu_last_ignored_word, 0x0F000000u);
    // The machine still takes a packet, one word after an ignored command.
    gp0({0xE3000000 | (7u << 10) | 5u});
    EXPECT_EQ(g_gpu.draw_area_left, 5u);
    EXPECT_EQ(g_gpu.draw_area_top, 7u);
    EXPECT_EQ(g_gpu.allow_texture_disable, 1u);

    constexpr uint32_t kStatusIrq1 = 1u << 24;
    EXPECT_EQ(gpu_read_gpustat() & kStatusIrq1, 0u);
    gp0({0x1F000000});
    EXPECT_NE(gpu_read_gpustat() & kStatusIrq1, 0u);
    gp1(0x02000000);
    EXPECT_EQ(gpu_read_gpustat() & kStatusIrq1, 0u);
}

}  // namespace
