/*
 * Checks the display side of the GPU core: the mode, range and start registers written through
 * GP1, what the status and read ports answer, 24-bit rows, and the vblank with its present
 * callback. Most tests write a few words and read the result back through gpu_get_display_info,
 * gpu_read_gpustat or gpu_read_gpuread. The interrupt status, the present callback and the netplay
 * flag are globals, so tests that change them set them first and put them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/resume_pcs.h"
#include "gpu_core_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/session_hooks.h"

namespace {

using Calls = std::vector<BackendCall>;

TEST_F(GpuCore, DisplayStartListKeepsTheLastFourDistinctStarts)
{
    // Emptied by hand so that starts recorded earlier do not count. The seven writes then give 0,
    // 320, 640, 100 as the first four distinct values, and 200 pushes out 0. The second 320
    // neither adds an entry nor moves the old one to the end.
    ws_fb_n = 0;
    for (uint32_t x : {0u, 0u, 320u, 640u, 320u, 100u, 200u})
        gp1(0x05000000 | 7u << 10 | x);
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ((std::vector<uint32_t>(ws_fb_base, ws_fb_base + 4)), (std::vector<uint32_t>{320, 640, 100, 200}));
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.start_x, 200);
    EXPECT_EQ(d.start_y, 7);
}

TEST_F(GpuCore, InformationRequestsAnswerThroughGpuread)
{
    gp0({0xE2012345, 0xE3000000 | 3u << 10 | 5u, 0xE4000000 | 200u << 10 | 300u});
    // The order of the rows matters: 0, 1 and 6 leave the latch alone, so they still show the 2
    // that sub-command 7 put there. Sub-commands 8 and 0xF load 0.
    struct {
        uint32_t sub, latch;
    } const rows[] = {{2, 0x12345}, {3, 3u << 10 | 5u}, {4, 200u << 10 | 300u}, {7, 2},
                      {0, 2}, {1, 2}, {6, 2}, {8, 0}, {0xF, 0}};
    for (const auto& r : rows) {
        gp1(0x10000000 | r.sub);
        EXPECT_EQ(gpu_read_gpuread(), r.latch) << "sub-command " << r.sub;
    }
}

TEST_F(GpuCore, GpustatFollowsTheDisplayModeAndDmaDirection)
{
    const uint32_t base = gpu_read_gpustat();
    EXPECT_EQ(base, 1u << 23 | 1u << 26 | 1u << 28);  // after reset only the display is off
    // All eight mode bits are set. They show up as bit 14 and bits 16 to 22, while bit 13, also in
    // the mask, stays clear until a vblank sets the field.
    gp1(0x08000000 | 0xFF);
    gp1(0x03000000);
    gp1(0x02000000);
    EXPECT_EQ(gpu_read_gpustat() & 0x007F6000, 1u << 14 | 0x7Fu << 16);
    for (uint32_t dir = 0; dir < 4; ++dir) {
        gp1(0x04000000 | dir);
        const uint32_t s = gpu_read_gpustat();
        // Bit 25 only tells whether a direction is chosen, bits 29 and 30 hold the direction
        // itself, and the two ready bits stay set through all four.
        EXPECT_EQ((s >> 25) & 1, dir != 0 ? 1u : 0u);
        EXPECT_EQ((s >> 29) & 3, dir);
        EXPECT_EQ(s & (1u << 26 | 1u << 28), 1u << 26 | 1u << 28);
    }
}

TEST_F(GpuCore, Gp1ResetKeepsVramAndReinitialisesTheBackend)
{
    pixel(5, 5) = 0x1234;
    gp0({0xE1000005});
    gp1(0x00000000);
    EXPECT_EQ(pixel(5, 5), 0x1234);
    // SetUp cleared the log after its own gpu_init, so the one init here comes from the GP1 reset.
    EXPECT_EQ(calls("init").size(), 1u);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 0u);
}

TEST_F(GpuCore, GpureadReadsTwoPixelsPerWordUntilTheTransferEnds)
{
    pixel(10, 3) = 0x1111;
    pixel(11, 3) = 0x2222;
    pixel(12, 3) = 0x3333;
    // Loads the latch with 2 before the transfer, so the last read can tell whether the transfer's
    // words replaced it.
    gp1(0x10000007);
    // A 3 by 1 rectangle needs two words; the odd third pixel leaves the high half of the second
    // word zero.
    gp0({0xC0000000, xy(10, 3), 0x00010003});
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 27));
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 27));
    // After the last pixel the latch answers: the last word read.
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
}

TEST_F(GpuCore, DisplayWidthAndHeightTables)
{
    struct Row {
        uint32_t mode, hrange, vrange;
        int width, height;
    };
    // Ranges hold the end in the high part and the start in the low part. The first row spans
    // 0xA00 clocks, and 2560 / 8 + 2 = 322 rounds down to 320; its lines are 0x100 - 0x10 = 240. A
    // horizontal end below its start, as in the row with 0x100, falls back to the table width like
    // an empty range.
    const Row rows[] = {
        {0x01, 0xC60u << 12 | 0x260u, 0x100u << 10 | 0x10u, 320, 240},  // (0xA00 / 8 + 2) & ~3
        {0x00, 0, 0, 256, 240},                                           // empty ranges: table width, 240 lines
        {0x03, 0, 0, 640, 240},
        {0x40, 0, 0, 368, 240},
        {0x40, 0xC60u << 12 | 0x260u, 0, 364, 240},                      // (0xA00 / 7 + 2) & ~3
        {0x02, 0x200u << 12 | 0x1FFu, 0, 4, 240},                        // computed 0 becomes 4
        {0x08, 0, 400u << 10 | 0u, 256, 288},                            // PAL clamps to 20..308
        {0x04, 0x100u, 0x80u << 10 | 0x80u, 256, 480},                   // y1 = y2 with vres
        {0x04, 0, 0x1F0u << 10 | 0x10u, 256, 480},                       // NTSC clamp 16..256, doubled
    };
    for (const Row& r : rows) {
        // Registers keep their values from row to row, so each row writes all three.
        gp1(0x08000000 | r.mode);
        gp1(0x06000000 | r.hrange);
        gp1(0x07000000 | r.vrange);
        GPUDisplayInfo d;
        EXPECT_EQ(gpu_get_display_info(&d), r.height) << std::hex << r.mode;
        EXPECT_EQ(d.width, r.width) << std::hex << r.mode << " " << r.hrange;
    }
}

TEST_F(GpuCore, Depth24RowsStopAtTheEndOfTheVramRow)
{
    gp1(0x08000010);
    gp1(0x05000000 | 1000u);
    // From column 1000 the VRAM row has 24 pixels left, which is 48 bytes or 16 RGB pixels. Output
    // pixels 0 to 15 therefore have data, and from 16 on they are opaque black instead of wrapping
    // to column 0.
    for (int x = 1000; x < 1024; ++x)
        pixel(x, 0) = uint16_t(x);
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    ASSERT_EQ(d.depth24, 1);
    uint32_t row[20];
    gpu_depth24_present_row(&d, 0, row, 20);
    // Pixel 0: bytes 0xE8 0x03 | 0xE9 (pixel 1000 low, high, pixel 1001 low).
    EXPECT_EQ(row[0], 0xFFE803E9u);
    EXPECT_EQ(row[15], gpu_display_pixel_argb(&d, 15, 0));
    EXPECT_NE(row[15], 0xFF000000u);
    EXPECT_EQ(row[16], 0xFF000000u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 16, 0), 0xFF000000u);
}

TEST_F(GpuCore, Depth24UploadSpanAndPresentHold)
{
    // The height of 240 lines is set before 24-bit mode is turned on, so the later change to 224
    // lines is the one made while 24-bit mode is active.
    gp1(0x07000000 | 0x100u << 10 | 0x10u);
    gp1(0x08000010);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0);
    gp0({0xA0000000, xy(0, 0), 0x00010100});  // 256 x 1
    for (int i = 0; i < 128; ++i)
        gp0({0});
    // The uploaded 256 pixels are 512 bytes, enough for 170 whole RGB pixels. The requested width
    // caps the answer, so asking for 100 gives 100.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 1000), 512 / 3);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100);
    // A new 24-bit display height resets the span and holds presents for three frames.
    gp1(0x07000000 | 0x0F0u << 10 | 0x10u);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 0);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    // A 15-bit display shows everything.
    gp1(0x08000000);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100);
}

int g_presents = 0;
void count_present() { ++g_presents; }

TEST_F(GpuCore, VblankTogglesTheLineFlagRaisesTheInterruptAndPresents)
{
    g_presents = 0;
    i_stat = 0;
    gpu_set_vblank_callback(count_present);
    // Read before the tick, since the tick inverts this bit.
    const uint32_t lcf = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(g_presents, 1);

    // An owed present runs at the next flush, once.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    gpu_vblank_flush_present();
    // The second flush finds nothing owed, so the count rises by one and not two.
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 2);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);

    // Without a callback owed presents are dropped.
    gpu_set_vblank_callback(nullptr);
    // The flush still clears the debt when there is nobody to call, so a callback set later would
    // not receive a stale present.
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_tick();
    EXPECT_EQ(g_presents, 2);
    i_stat = 0;
}

// Under netplay a deferred present waits while the guest stands at a PC the game's resume-PC table
// moves, and runs at the table's safe points and elsewhere.
TEST_F(GpuCore, UnderNetplayADeferredPresentWaitsWhereTheGamesResumeTableMovesThePc)
{
    gpu_set_vblank_callback(count_present);
    psx_netplay_set_active(1);
    std::vector<std::pair<uint32_t, bool>> pcs;  // PC, held
    // An entry that maps a PC to itself is a safe point and must not hold the present; only
    // entries that move the PC do.
    for (const CorvaneV4::ResumePcSubstitution& s : CorvaneV4::kResumePcSubstitutions)
        pcs.emplace_back(s.from, s.from != s.to);
    pcs.emplace_back(0x80010000u, false);
    for (const auto& [pc, held] : pcs) {
        g_presents = 0;
        psx_irq_arm_compiled_resume_pc(pc);
        gpu_vblank_arm_deferred_present();
        gpu_vblank_flush_present();
        EXPECT_EQ(held ? 0 : 1, g_presents) << std::hex << pc;
        // Clearing the latches takes the guest off that PC. A held present now runs, and one that
        // already ran must not run again, so both cases end at exactly one.
        psx_irq_clear_resume_latches();
        gpu_vblank_flush_present();
        EXPECT_EQ(1, g_presents) << std::hex << pc;
    }
    psx_netplay_set_active(0);
    gpu_set_vblank_callback(nullptr);
    i_stat = 0;
}

TEST_F(GpuCore, InterlacedVblankSetsTheFieldFromTheOldLineFlag)
{
    gp1(0x08000020);
    const uint32_t lcf = gpu_read_gpustat() >> 31;
    gpu_vblank_tick();
    // The field bit takes the line flag as it was before the tick flipped it. Leaving interlaced
    // mode below clears the field at once.
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, lcf);
    gp1(0x08000000);
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 0u);
    i_stat = 0;
}

TEST_F(GpuCore, ThousandthGpustatReadWithinAFrameInjectsAVblank)
{
    ::setenv("PSX_POLLHACK_VBLANK", "1", 1);
    i_stat = 0;
    // Starts a new frame, so the reads counted below begin at 1. The interrupt it raises is
    // cleared next, leaving only an injected one to be seen.
    gpu_vblank_tick();
    i_stat = 0;
    const uint64_t fired = g_pollhack_vblank_count;
    const uint32_t lcf = gpu_read_gpustat() >> 31;  // read 1
    for (int i = 2; i < 1000; ++i)
        gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, fired);
    EXPECT_EQ(i_stat & 1, 0u);
    EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1);  // read 1000 toggles before the word is built
    EXPECT_EQ(g_pollhack_vblank_count, fired + 1);
    EXPECT_EQ(i_stat & 1, 1u);
    // The count starts over after an injection: 999 more reads do nothing and the one after them
    // fires again.
    for (int i = 1; i < 1000; ++i)
        gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, fired + 1);
    gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, fired + 2);
    i_stat = 0;
    ::unsetenv("PSX_POLLHACK_VBLANK");
}

}  // namespace
