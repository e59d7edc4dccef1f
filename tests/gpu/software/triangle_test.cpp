#include "tests/gpu/software/sw_fixture.h"

#include "runtime/gpu/software/sw_internal.h"

namespace {

struct TriangleCase {
    const char* name;
    int x[3], y[3];
    PixelSet expected;
};

TEST_F(SwRaster, FlatTrianglePixelSets)
{
    const TriangleCase cases[] = {
        {"right angle 4", {0, 4, 0}, {0, 0, 4}, rows({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
        {"edge through x = 1.5", {0, 3, 0}, {0, 0, 2}, rows({{0, 0, 3}, {1, 0, 2}})},
        {"vertex order does not matter", {0, 0, 4}, {4, 0, 0}, rows({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
        {"left of VRAM clipped", {-2, 2, -2}, {0, 0, 4}, rows({{0, 0, 2}, {1, 0, 1}})},
        {"flat bottom", {2, 0, 4}, {0, 2, 2}, rows({{1, 1, 2}})},
        {"all y equal", {0, 5, 9}, {3, 3, 3}, {}},
    };
    for (const TriangleCase& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], 0x001F);
        EXPECT_EQ(written(), c.expected) << c.name;
    }
}

TEST_F(SwRaster, TrianglesStayInsideTheDrawArea)
{
    sw_set_draw_area(1, 1, 2, 2);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x001F);
    EXPECT_EQ(written(), (PixelSet{{1, 1}, {2, 1}, {1, 2}}));

    std::fill(vram.begin(), vram.end(), 0);
    sw_set_draw_area(5, 0, 4, 511);  // x1 > x2: nothing
    sw_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x001F);
    EXPECT_TRUE(written().empty());
}

TEST_F(SwRaster, GouraudOfWhiteKeepsBitFifteenClearUnlessMaskSet)
{
    sw_draw_gouraud_triangle(0, 0, 0x7FFF, 8, 0, 0x7FFF, 0, 8, 0x7FFF);
    for (auto [x, y] : written())
        ASSERT_EQ(at(x, y), 0x7FFF) << x << "," << y;
    sw_set_mask_bits(1, 0);
    sw_draw_gouraud_triangle(0, 0, 0x7FFF, 8, 0, 0x7FFF, 0, 8, 0x7FFF);
    EXPECT_EQ(at(0, 0), 0xFFFF);
}

TEST_F(SwRaster, GouraudInterpolatesAcrossTheSpan)
{
    // Red 0 on the left edge, 31 on the right, over a span of 32 pixels.
    sw_draw_gouraud_triangle(0, 0, 0x0000, 32, 0, 0x001F, 0, 2, 0x0000);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(at(x, 0), x * 31 / 32) << x;
}

TEST_F(SwRaster, ShadedTexturedNeutralColourWritesTexelsUnchanged)
{
    for (int u = 0; u < 16; ++u)
        at(64 + u, 0) = uint16_t(0x0421 * (u % 15 + 1));  // 15-bit page 1
    const uint16_t page = 1 | (2 << 7);
    sw_draw_shaded_textured_triangle(0, 100, 0, 0, 0x808080, 16, 100, 16, 0, 0x808080, 0, 101, 0, 1, 0x808080, 0,
                                     0, page, 0);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(at(x, 100), at(64 + x, 0)) << x;
}

// Each pixel's texel is read after the pixels before it are written: a triangle that samples the
// pixel to its left in its own row copies the first texel along the whole row.
TEST_F(SwRaster, TexturedTriangleReadsTexelsItHasJustWritten)
{
    for (int x = 0; x < 64; ++x)
        at(x, 0) = uint16_t(x + 1);  // 15-bit page 0
    const uint16_t page = 2 << 7;
    sw_draw_textured_triangle(1, 0, 0, 0, 33, 0, 32, 0, 1, 2, 0, 0, 0, 0, page);
    for (int x = 1; x < 33; ++x)
        EXPECT_EQ(at(x, 0), 1) << x;
    for (int x = 1; x < 17; ++x)
        EXPECT_EQ(at(x, 1), 1) << x;

    // The same through a CLUT that the triangle overwrites: index i reads CLUT entry i at (64 + i, 10).
    for (int i = 0; i < 16; ++i)
        at(64 + i, 10) = uint16_t(0x100 + i);
    at(128, 0) = 0x3210;
    at(129, 0) = 0x7654;
    sw_draw_textured_triangle(65, 10, 0, 0, 73, 10, 8, 0, 65, 11, 0, 0, 64, 10, 2);
    // Pixel 64 + i + 1 takes CLUT entry i, which pixel 64 + i wrote the moment before.
    for (int x = 65; x < 73; ++x)
        EXPECT_EQ(at(x, 10), 0x100) << x;
}

TEST_F(SwRaster, OneShotInputsReachOnlyTheNextTriangle)
{
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(g_precise_valid, 1);
    EXPECT_EQ(g_perspective_valid, 1);
    // Collinear textured triangle: nothing drawn, flags still cleared.
    sw_draw_textured_triangle(0, 0, 0, 0, 2, 2, 1, 1, 4, 4, 2, 2, 0, 0, 0x100);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(g_precise_valid, 0);
    EXPECT_EQ(g_perspective_valid, 0);

    const uint64_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
}

TEST(SwPrecise, ScaledPositionsRoundHalfAwayFromZero)
{
    EXPECT_EQ(sw_round_precise(2, 0x18000), 3);
    EXPECT_EQ(sw_round_precise(2, -0x8000), -1);
    EXPECT_EQ(sw_round_precise(3, 0x10000), 3);
    EXPECT_EQ(sw_round_precise(4, -0x14000), -5);
}

TEST_F(SwRaster, PreciseVerticesShapeTheHiresPass)
{
    sw_renderer_set_scale(2);
    // 1x vertices (0,0) (2,0) (0,2); precise x of vertex B is 2.5, which at scale 2 rounds to 5.
    sw_set_precise_triangle(1, 0, 0, 0x28000, 0, 0, 0x20000);
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x001F);
    EXPECT_EQ(g_hr[0 * g_hr_w + 4], 0x001F);
    EXPECT_EQ(g_hr[0 * g_hr_w + 5], 0);
    // Without precise positions the same triangle spans 4 hi-res pixels on row 0.
    std::fill(g_hr, g_hr + g_hr_w * g_hr_h, 0);
    sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x001F);
    EXPECT_EQ(g_hr[3], 0x001F);
    EXPECT_EQ(g_hr[4], 0);
}

TEST_F(SwRaster, TrianglesMarkTheRowsTheyWrite)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 10, 4, 10, 0, 14, 0x001F);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    EXPECT_EQ((gpu_vram_dirty_mask()[0] >> 10) & 0xF, 0xFu);
}

// Textured triangles mark a 1x row only when a pixel of it was written: a row whose texels are all
// transparent, or whose pixels the mask test keeps, stays clean, on the grouped and the per-pixel
// write alike; the hi-res pass marks nothing.
TEST_F(SwRaster, TexturedTrianglesMarkOnlyTheRowsTheyWrite)
{
    constexpr uint16_t PAGE_15BIT = 1 | (2 << 7);  // x 64
    constexpr int TOP = 20, CLEAR_ROW = 2, MASKED_ROW = 4, ROWS = 8, WIDTH = 40;
    struct Case {
        const char* name;
        int semi, check_mask, scale;
        bool raw;
        uint32_t expected;  // bit k: row TOP + k marked
    };
    const Case cases[] = {
        {"grouped, modulated", 0, 0, 1, false, 0xFFu & ~(1u << CLEAR_ROW)},
        {"grouped, raw, with a hi-res pass", 0, 0, 2, true, 0xFFu & ~(1u << CLEAR_ROW)},
        {"per pixel, blended", 1, 0, 1, false, 0xFFu & ~(1u << CLEAR_ROW)},
        {"per pixel, mask test", 0, 1, 1, false, 0xFFu & ~(1u << CLEAR_ROW) & ~(1u << MASKED_ROW)},
    };
    for (const Case& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_renderer_set_scale(c.scale);
        for (int v = 0; v < ROWS; ++v)
            for (int u = 0; u < WIDTH; ++u)
                at(64 + u, v) = v == CLEAR_ROW ? 0 : uint16_t(0x8000 | (u * 0x0421 + v));
        for (int x = 0; x < 2 * WIDTH; ++x)
            at(200 + x, TOP + MASKED_ROW) = 0x8000;
        sw_set_semi_transparency(c.semi, 0);
        sw_set_mask_bits(0, c.check_mask);
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
        // Screen row TOP + k reads texel row k.
        sw_draw_shaded_textured_triangle(200, TOP, 0, 0, 0x808080, 200 + 2 * WIDTH, TOP, WIDTH, 0, 0x404040, 200,
                                         TOP + ROWS, 0, ROWS, 0xF0F0F0, 0, 0, PAGE_15BIT, c.raw);
        uint32_t marked = 0;
        for (int k = 0; k < ROWS; ++k)
            marked |= uint32_t((gpu_vram_dirty_mask()[0] >> (TOP + k)) & 1) << k;
        EXPECT_EQ(marked, c.expected) << c.name;
        EXPECT_EQ(gpu_vram_dirty_row_count(), __builtin_popcount(c.expected)) << c.name;
    }
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}

}  // namespace
