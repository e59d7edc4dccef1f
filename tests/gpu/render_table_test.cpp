/*
 * Checks how a renderer is chosen and how the gr_ forwarders call through g_b, the table of the
 * current one. The tests either select by number and look at where g_b ends up, or point g_b at a
 * nearly empty table and call the optional operations. Since g_b is global, the fixture selects
 * software again after each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace {

// A table with every optional slot null and recorders in the slots under test.
int g_recorded_colour = -1;
// Keeps only the colour. The starting value of -1 lies outside uint16_t, so it can't pass for a
// recorded fill.
void record_fill(int, int, int, int, uint16_t colour) { g_recorded_colour = colour; }
int no_display(uint32_t*, int, int, int, int, int) { return 0; }

RenderBackend minimal_table()
{
    // Value-initialisation makes the unnamed slots null, which is what the forwarders must cope
    // with.
    RenderBackend t{};
    t.name = "minimal";
    t.fill_rect = record_fill;
    t.render_display = no_display;
    return t;
}

struct BackendSelection : ::testing::Test {
    void TearDown() override { gr_set_backend(GR_SOFTWARE); }
};

TEST_F(BackendSelection, UnknownValueSelectsSoftwareSilently)
{
    testing::internal::CaptureStdout();
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(g_b, &SW_BACKEND);
    EXPECT_STREQ(g_b->name, "software");
}

TEST_F(BackendSelection, UnavailableHardwareRenderersFallBackWithTheirMessage)
{
    const struct {
        int which;
        const char* message;
    } cases[] = {
        {GR_OPENGL, "corvane: renderer = opengl requested but unavailable \u2014 falling back to software\n"},
        {GR_VULKAN, "corvane: renderer = vulkan requested but unavailable \u2014 falling back to software\n"},
    };
    for (const auto& c : cases) {
        // Captured afresh for each renderer, so each message is compared alone.
        testing::internal::CaptureStdout();
        gr_set_backend(c.which);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
        EXPECT_EQ(g_b, &SW_BACKEND);
    }
}

TEST_F(BackendSelection, ForwardersNarrowSixteenBitArguments)
{
    std::vector<uint16_t> vram(1024 * 512, 0);
    gr_init(vram.data());
    // 0x18000 loses its bit 16 and arrives as 0x8000, the mask bit alone.
    gr_fill_rect(0, 0, 1, 1, 0x18000);
    EXPECT_EQ(vram[0], 0x8000);
    gr_vram_write(1, 0, 0x1ABCD);
    // Column 1025 wraps to 1 and row 512 to 0, the pixel just written.
    EXPECT_EQ(gr_vram_read(1025, 512), 0xABCD);  // reads wrap
}

TEST_F(BackendSelection, MissingOptionalOperationsAnswerZeroWithoutACall)
{
    const RenderBackend minimal = minimal_table();
    g_b = &minimal;
    EXPECT_EQ(gr_wide_supported(), 0);
    gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_wide_configure(400, 40);
    gr_wide_clear_margins(0, 0, 1, 0, 3);
    EXPECT_EQ(gr_wide_set_target(0), 0);
    EXPECT_EQ(gr_wide_disable_target(), 0);
    EXPECT_EQ(gr_wide_clear(0, 0, 1, 0), 0);
    uint32_t px = 0;
    int w = -1, h = -1;
    EXPECT_EQ(gr_render_wide_display(&px, 4, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(&px, 1, &w, &h, 0), 0);
    // Still -1: without the operation, the forwarder leaves the output sizes untouched.
    EXPECT_EQ(w, -1);
    gr_fill_rect(0, 0, 1, 1, 0x2FFFF);
    EXPECT_EQ(g_recorded_colour, 0xFFFF);

    // minimal is a local, so g_b must leave it before the test returns.
    g_b = &SW_BACKEND;
    EXPECT_EQ(gr_wide_supported(), 1);
}

}  // namespace
