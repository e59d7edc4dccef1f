/*
 * Sends GP0 packets to the command decoder and compares the backend calls they cause, with their
 * decoded coordinates, colours and texture fields. The fixture logs calls in g_calls; draws()
 * leaves out state setters, which calls() fetches by name. Drawing offset, drawing area and
 * texture page persist between packets, so tests set them first and often clear the log before the
 * packets under test.
 */
#include <gtest/gtest.h>

#include "gpu_core_fixture.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

using Calls = std::vector<BackendCall>;

// The limit applies to the distance between vertices: 0 to 1023 passes, while -1 to 1023 spans
// 1024 and is dropped. The 24-bit red 0xF8 reaches the backend as 0x1F.
TEST_F(GpuCore, TriangleSpanOf1023IsDrawnAnd1024Dropped)
{
    gp0({0x20000000 | 0x0000F8, xy(0, 0), xy(1023, 10), xy(0, 20)});
    gp0({0x20000000, xy(-1, 0), xy(1023, 10), xy(0, 20)});
    EXPECT_EQ(draws(), (Calls{{"draw_flat_triangle", {0, 0, 1023, 10, 0, 20, 0x1F}}}));
}

// A quad splits into vertices 0, 1, 2 and then 2, 1, 3, each half measured by itself. The first
// spans -1 to 1023 and is dropped; the second spans 0 to 1023 and is drawn.
TEST_F(GpuCore, QuadWhoseFirstTriangleIsTooWideStillDrawsTheSecond)
{
    gp0({0x28000000, xy(-1, 0), xy(1023, 0), xy(0, 10), xy(1000, 10)});
    EXPECT_EQ(draws(), (Calls{{"draw_flat_triangle", {0, 10, 1023, 0, 1000, 10, 0}}}));
}

// The x span is 1200, so nothing is drawn, yet the page 0x1A5 from the second vertex must still
// reach the low nine status bits.
TEST_F(GpuCore, RejectedTexturedTriangleStillSetsTheTexturePage)
{
    gp0({0x24808080, xy(-600, 0), uv(0, 0, 0x1234), xy(600, 0), uv(0, 0, 0x1A5), xy(0, 8), uv(0, 0)});
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1A5u);
}

TEST_F(GpuCore, TexturedTriangleDecodesClutPageAndModulation)
{
    gp0({0xE5000000 | (uint32_t(4) << 11) | 2u});  // draw offset (2, 4)
    g_calls.clear();
    // The colour word holds blue, green and red from high to low, so 0x102030 gives red 0x30. The
    // command's low bit, set in 0x25, becomes the final modulation argument. The offset moves (16,
    // 0) to (18, 4) but leaves texture coordinates alone.
    gp0({0x25102030, xy(0, 0), uv(1, 2, 0x4041), xy(16, 0), uv(3, 4, 0x0095), xy(0, 16), uv(5, 6)});
    EXPECT_EQ(calls("set_color_modulation"), (Calls{{"set_color_modulation", {0x30, 0x20, 0x10, 1}}}));
    EXPECT_EQ(calls("set_semi_transparency"), (Calls{{"set_semi_transparency", {0, 0}}}));
    // CLUT id 0x4041: x = 1 x 16, y = 0x101.
    EXPECT_EQ(draws(), (Calls{{"draw_textured_triangle",
                               {2, 4, 1, 2, 18, 4, 3, 4, 2, 20, 5, 6, 16, 0x101, 0x95}}}));
}

TEST_F(GpuCore, SpriteQuadsDrawAsRectanglesMirroredOnesScaled)
{
    const uint32_t page = 0x0005;
    // Texture running with the screen: a plain textured rectangle.
    gp0({0x2C808080, xy(10, 20), uv(0, 0, 0x40), xy(42, 20), uv(32, 0, page), xy(10, 36), uv(0, 16),
         xy(42, 36), uv(32, 16)});
    // U0 > U1: mirrored, drawn scaled with u_start > u_end.
    gp0({0x2C808080, xy(10, 20), uv(32, 0, 0x40), xy(42, 20), uv(0, 0, page), xy(10, 36), uv(32, 16),
         xy(42, 36), uv(0, 16)});
    // The same sprite listed right to left on screen: the left edge's u starts it.
    gp0({0x2C808080, xy(42, 20), uv(32, 0, 0x40), xy(10, 20), uv(0, 0, page), xy(42, 36), uv(32, 16),
         xy(10, 36), uv(0, 16)});
    // In the third packet x = 10 carries u = 0 and x = 42 carries u = 32, so the texture runs with
    // the screen and no scaled call is needed.
    EXPECT_EQ(draws(), (Calls{{"draw_textured_rect", {10, 20, 32, 16, 0, 0, 0, 1, 5}},
                              {"draw_textured_rect_scaled", {10, 20, 32, 16, 32, 0, 0, 16, 0, 1, 5}},
                              {"draw_textured_rect", {10, 20, 32, 16, 0, 0, 0, 1, 5}}}));
}

// GP0(E1) bits 12 and 13 mirror textured rectangles: the flipped axis's texture span runs backwards,
// in x from one texel past the packet's u, in y from its v; bit 11 stays the texture disable.
TEST_F(GpuCore, RectangleFlipsOfE1RunTheTextureSpanBackwards)
{
    struct Case {
        uint32_t e1_bits;
        BackendCall draw;
    };
    // The size word is 16 by 8. Flipped in x, u runs from 41 down to 25; flipped in y, v runs from
    // 50 down to 42. An unflipped axis in a scaled call runs forward, as in 40 to 56.
    const Case cases[] = {
        {0, {"draw_textured_rect", {10, 20, 16, 8, 40, 50, 0, 1, 5}}},
        {1u << 12, {"draw_textured_rect_scaled", {10, 20, 16, 8, 41, 50, 25, 58, 0, 1, 5}}},
        {1u << 13, {"draw_textured_rect_scaled", {10, 20, 16, 8, 40, 50, 56, 42, 0, 1, 5}}},
        {3u << 12, {"draw_textured_rect_scaled", {10, 20, 16, 8, 41, 50, 25, 42, 0, 1, 5}}},
    };
    for (const Case& c : cases) {
        gp0({0xE1000005 | c.e1_bits});
        gp0({0x64808080, xy(10, 20), uv(40, 50, 0x40), 0x00080010});
        // Stops here on an empty list, since back() would then be undefined.
        ASSERT_FALSE(draws().empty());
        EXPECT_EQ(draws().back(), c.draw) << std::hex << c.e1_bits;
    }
    gp0({0xE1000005 | (3u << 12) | (1u << 11)});
    EXPECT_EQ(g_gpu.texture_disable, 1u);
}

// The same quad is sent twice. Only 0x2A, with the semi-transparency bit, becomes one rectangle;
// the opaque 0x28 stays two triangles.
TEST_F(GpuCore, SemiTransparentAxisAlignedMonoQuadIsOneRectangle)
{
    gp0({0x2A0000FF, xy(4, 4), xy(20, 4), xy(4, 12), xy(20, 12)});
    gp0({0x280000FF, xy(4, 4), xy(20, 4), xy(4, 12), xy(20, 12)});
    EXPECT_EQ(draws(), (Calls{{"draw_flat_rect", {4, 4, 16, 8, 0x1F}},
                              {"draw_flat_triangle", {4, 4, 20, 4, 4, 12, 0x1F}},
                              {"draw_flat_triangle", {4, 12, 20, 4, 20, 12, 0x1F}}}));
}

TEST_F(GpuCore, MonoQuadCoveringTheDisplayIsOneFlatRectangle)
{
    // The range 0x260 to 0xC60 is 2560 clocks, or 320 pixels at 8 clocks each. The quad covers
    // that whole width, so although opaque it is merged into one rectangle.
    gp1(0x06000000 | 0xC60u << 12 | 0x260u);  // 320 wide
    gp1(0x08000001);
    gp0({0x28000010, xy(-8, -8), xy(320, -8), xy(-8, 240), xy(320, 240)});
    EXPECT_EQ(draws(), (Calls{{"draw_flat_rect", {-8, -8, 328, 248, 2}}}));
}

TEST_F(GpuCore, RectangleSizesAndCulling)
{
    gp0({0x60000000, xy(0, 0), 0x00100400});  // width 0x400 draws 1023
    gp0({0x60000000, xy(0, 0), 0x00000010});  // height 0 draws nothing
    // Sets the drawing area to 100 through 200 on both axes, with x in the low ten bits and y
    // above them.
    gp0({0xE3000000 | 100u << 10 | 100u, 0xE4000000 | 200u << 10 | 200u});
    g_calls.clear();
    gp0({0x70000000, xy(92, 100)});  // 8x8 ending at 99: culled
    // Covers x 93 to 100, so its last column touches the inclusive left edge and it is kept.
    gp0({0x70000000, xy(93, 100)});
    gp0({0x78000000, xy(0, 0)});     // 16x16 mono: left to the backend
    gp0({0x68000000, xy(99, 150)});  // 1x1 mono: tested as a point
    gp0({0x6C808080, xy(0, 0), uv(7, 9, 0x41)});  // 1x1 textured: never culled
    EXPECT_EQ(draws(), (Calls{{"draw_flat_rect", {93, 100, 8, 8, 0}},
                              {"draw_flat_rect", {0, 0, 16, 16, 0}},
                              {"draw_textured_rect", {0, 0, 1, 1, 7, 9, 16, 1, 0}}}));
    g_calls.clear();
    // Opens the area to all of video memory, so the wide rectangle that follows is limited by its
    // size alone.
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    g_calls.clear();
    gp0({0x60000000, xy(0, 0), 0x00100400});
    EXPECT_EQ(draws(), (Calls{{"draw_flat_rect", {0, 0, 1023, 16, 0}}}));
}

TEST_F(GpuCore, FillRoundsToSixteenAndIgnoresOffsetAndArea)
{
    gp0({0xE5000000 | 5u, 0xE3000000 | 1u << 10 | 1u, 0xE4000000 | 2u << 10 | 2u});
    g_calls.clear();
    // The start rounds down and the width rounds up to multiples of 16: x 0x3F5 becomes 0x3F0 and
    // width 0x3FF becomes 1024. In the second fill x 0x11 becomes 0x10 and width 1 becomes 16.
    // Rows are not rounded.
    gp0({0x020000F8, 0x00100000 | 0x3F5, 0x000803FF});
    gp0({0x02F80000, 0x00000011, 0x00010001});
    EXPECT_EQ(draws(), (Calls{{"fill_rect", {0x3F0, 16, 1024, 8, 0x1F}}, {"fill_rect", {0x10, 0, 16, 1, 0x7C00}}}));
}

TEST_F(GpuCore, DrawOffsetIsSignExtendedAndReadBack)
{
    // Both 11-bit fields are 0x7FF, which is -1 once sign-extended. The readback returns the
    // packed 22 bits unextended, and the line's points each move by -1.
    gp0({0xE5000000 | 0x3FF800 | 0x7FF});
    EXPECT_EQ(calls("set_draw_offset"), (Calls{{"set_draw_offset", {-1, -1}}}));
    gp1(0x10000005);
    EXPECT_EQ(gpu_read_gpuread(), 0x3FFFFFu);
    gp0({0x40000000, xy(10, 10), xy(20, 10)});
    EXPECT_EQ(calls("draw_line"), (Calls{{"draw_line", {9, 9, 19, 9, 0}}}));
}

TEST_F(GpuCore, CopyAndEnvironmentPackets)
{
    // A size word of zero means the full 1024 by 512, not an empty copy.
    gp0({0x80000000, 0x00100020, 0x00300040, 0x00000000});
    gp0({0xE2012345, 0xE6000003, 0xE1000E3F});
    EXPECT_EQ(draws(), (Calls{{"copy_rect", {0x20, 0x10, 0x40, 0x30, 1024, 512}}}));
    EXPECT_EQ(calls("set_texture_window"), (Calls{{"set_texture_window", {0x12345}}}));
    EXPECT_EQ(calls("set_mask_bits"), (Calls{{"set_mask_bits", {1, 1}}}));
    // Texture page, dither, draw to display; mask bits 11-12; texture disable in bit 15.
    EXPECT_EQ(gpu_read_gpustat() & 0x9FFF, 0x063Fu | 0x1800 | 0x8000);
}

}  // namespace
