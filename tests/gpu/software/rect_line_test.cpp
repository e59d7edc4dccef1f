/*
 * Draws fills, flat and textured rectangles and lines through the renderer, then compares VRAM
 * with pixel sets or values worked out by hand. Set comparisons go through written(), which sees
 * only non-zero pixels, so the colours drawn there must not be 0. Tests that run a table of cases
 * against written() zero VRAM before each case, as pixels left from the case before would count as
 * drawn.
 */
#include "tests/gpu/software/sw_fixture.h"

namespace {

TEST_F(SwRaster, FillWrapsAndIgnoresDrawAreaAndMask)
{
    // This pixel lies inside the fill and has bit 15 set, and the draw area is the single pixel
    // (0, 0), so a fill that obeyed either rule would miss pixels.
    at(1010, 0) = 0x8000;
    sw_set_draw_area(0, 0, 0, 0);
    sw_set_mask_bits(0, 1);
    sw_fill_rect(1008, 510, 32, 4, 0x1234);
    PixelSet expected;
    // Columns 1008 to 1039 wrap to 0 to 15 past 1023, and rows 510 to 513 wrap to 0 and 1.
    for (int y : {510, 511, 0, 1}) {
        for (int x = 1008; x < 1024; ++x)
            expected.insert({x, y});
        for (int x = 0; x < 16; ++x)
            expected.insert({x, y});
    }
    EXPECT_EQ(written(), expected);
    EXPECT_EQ(at(1010, 0), 0x1234);  // a masked pixel is filled too
}

TEST_F(SwRaster, FillOfNoSizeWritesNothing)
{
    sw_fill_rect(0, 0, 0, 5, 0x1234);
    sw_fill_rect(0, 0, 5, -1, 0x1234);
    EXPECT_TRUE(written().empty());
}

TEST_F(SwRaster, FlatRectanglesClipWithoutWrapping)
{
    // The area bounds are inclusive: {2, 1, 3, 1} leaves columns 2 and 3 of row 1. A negative
    // origin loses its outside part: x -2 with width 4 keeps columns 0 and 1.
    const struct {
        const char* name;
        int area[4];
        int x, y, w, h;
        PixelSet expected;
    } cases[] = {
        {"right edge of VRAM", {0, 0, 1023, 511}, 1020, 0, 8, 1, rows({{0, 1020, 4}})},
        {"bottom edge of VRAM", {0, 0, 1023, 511}, 0, 510, 1, 4, rows({{510, 0, 1}, {511, 0, 1}})},
        {"draw area", {2, 1, 3, 1}, 0, 0, 8, 8, rows({{1, 2, 2}})},
        {"negative origin", {0, 0, 1023, 511}, -2, -1, 4, 2, rows({{0, 0, 2}})},
        {"zero width", {0, 0, 1023, 511}, 5, 5, 0, 3, {}},
    };
    for (const auto& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
        sw_draw_flat_rect(c.x, c.y, c.w, c.h, 0x001F);
        EXPECT_EQ(written(), c.expected) << c.name;
    }
}

TEST_F(SwRaster, StretchedTexturedRectangleMapsTheSpan)
{
    // Values start at 1 because a texel of 0 is transparent and would leave its pixel unwritten.
    for (int u = 0; u < 8; ++u)
        at(64 + u, 0) = uint16_t(u + 1);
    // Texels 0..3 stretched onto 8 pixels: each texel twice; a width of 0 draws nothing.
    sw_draw_textured_rect_scaled(0, 100, 8, 1, 0, 0, 4, 1, 0, 0, 1 | (2 << 7));
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(at(x, 100), x / 2 + 1) << x;
    sw_draw_textured_rect_scaled(0, 101, 0, 1, 0, 0, 4, 1, 0, 0, 1 | (2 << 7));
    EXPECT_EQ(at(0, 101), 0);
}

// A rectangle flipped on an axis (its span run backwards from u or v) shows texel u - i in column i
// and v - j in row j: the console's mirrored sprite.
TEST_F(SwRaster, FlippedTexturedRectangleStepsItsTexelsBackwards)
{
    constexpr int kW = 6, kH = 4, kU = 10, kV = 20;
    constexpr uint16_t kPage = 1 | (2 << 7);  // 15-bit texels at x 64
    // With u at most 16, 1 + u + 32 * v differs for each texel, so a wrong row or column shows.
    for (int v = 0; v <= kV + kH; ++v)
        for (int u = 0; u <= kU + kW; ++u)
            at(64 + u, v) = uint16_t(1 + u + 32 * v);
    struct Flip {
        bool x, y;
        int left;
    };
    for (const Flip f : {Flip{true, false, 300}, Flip{false, true, 400}, Flip{true, true, 500}}) {
        // The end coordinate is exclusive in both directions: flipped in x, u runs from 10 towards
        // 4 and the last column shows texel 5.
        sw_draw_textured_rect_scaled(f.left, 300, kW, kH, kU, kV, f.x ? kU - kW : kU + kW, f.y ? kV - kH : kV + kH, 0,
                                     0, kPage);
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < kW; ++i) {
                const int u = f.x ? kU - i : kU + i, v = f.y ? kV - j : kV + j;
                EXPECT_EQ(at(f.left + i, 300 + j), uint16_t(1 + u + 32 * v)) << f.x << f.y << " " << i << "," << j;
            }
    }
}

TEST_F(SwRaster, LinesPlotBothEndsInEveryOctant)
{
    // A halfway position goes to the end point's side: from (2, 4) to (0, 0), x is 1.5 after one
    // step and 1 is plotted.
    const struct {
        int x0, y0, x1, y1;
        PixelSet expected;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {10, 10, 10, 13, {{10, 10}, {10, 11}, {10, 12}, {10, 13}}},
        {2, 4, 0, 0, {{2, 4}, {1, 3}, {1, 2}, {0, 1}, {0, 0}}},
        {1, 0, -2, 0, {{1, 0}, {0, 0}}},  // points outside VRAM are skipped
    };
    for (const auto& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 0x001F);
        EXPECT_EQ(written(), c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST_F(SwRaster, ShadedLineSteppedPerPoint)
{
    sw_draw_shaded_line(0, 0, 0x0000, 31, 0, 0x001F);
    for (int k = 0; k <= 31; ++k)
        EXPECT_EQ(at(k, 0), k) << k;
    sw_draw_shaded_line(0, 1, 0x001F, 2, 1, 0x0000);  // 31 + (k * -31) / 2 truncates toward zero
    EXPECT_EQ(at(0, 1), 31);
    // -31 / 2 gives -15, hence 16; rounding down would give 15.
    EXPECT_EQ(at(1, 1), 16);
    EXPECT_EQ(at(2, 1), 0);
}

TEST_F(SwRaster, LinesStayInsideTheDrawArea)
{
    sw_set_draw_area(1, 0, 2, 511);
    sw_draw_line(0, 0, 4, 0, 0x001F);
    EXPECT_EQ(written(), (PixelSet{{1, 0}, {2, 0}}));
}

}  // namespace
