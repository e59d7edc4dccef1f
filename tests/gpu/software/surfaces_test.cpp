/*
 * Checks the pictures kept beside 1x VRAM: the hi-res buffer, the native-wide surfaces, and the
 * host pixels made from them by scan-out. Drawing calls update VRAM and, when present, the hi-res
 * buffer, which the tests compare block by block. The wide tests choose a surface by its key with
 * sw_wide_set_target, after which triangles and flat rectangles also land in g_wide_cur, shifted
 * by the margin. Writing through at() changes VRAM alone, so a test that needs a pixel in the
 * hi-res buffer too must use a renderer call.
 */
#include "tests/gpu/software/sw_fixture.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "runtime/gpu/software/sw_internal.h"

namespace {

// True when every s x s block of the hi-res buffer is the 1x pixel it belongs to.
::testing::AssertionResult hires_is_block_copy(const std::vector<uint16_t>& vram)
{
    // Needs a scale of 2 or more, since g_hr is null at scale 1. At scale 3, hi-res (7, 4) belongs
    // to 1x pixel (2, 1).
    const int s = g_scale;
    for (int y = 0; y < g_hr_h; ++y)
        for (int x = 0; x < g_hr_w; ++x)
            if (g_hr[y * g_hr_w + x] != vram[(y / s) * VRAM_W + x / s])
                return ::testing::AssertionFailure() << "hi-res (" << x << "," << y << ") at scale " << s;
    return ::testing::AssertionSuccess();
}

TEST_F(SwRaster, ScaleIsClampedAndStartsZeroed)
{
    // Requests outside 1 to 4 are clamped: 0 gives 1 and 9 gives 4. Scale 1 has no buffer, yet
    // g_hr_w and g_hr_h still report the VRAM size.
    const struct {
        int requested, scale, w, h;
        bool buffer;
    } cases[] = {{0, 1, 1024, 512, false}, {1, 1, 1024, 512, false}, {2, 2, 2048, 1024, true},
                 {9, 4, 4096, 2048, true}};
    for (const auto& c : cases) {
        sw_renderer_set_scale(c.requested);
        EXPECT_EQ(sw_renderer_scale(), c.scale);
        EXPECT_EQ(g_hr != nullptr, c.buffer);
        EXPECT_EQ(g_hr_w, c.w);
        EXPECT_EQ(g_hr_h, c.h);
        if (g_hr) {
            EXPECT_TRUE(std::all_of(g_hr, g_hr + g_hr_w * g_hr_h, [](uint16_t p) { return p == 0; }));
        }
    }
}

// Rectangles, lines, fills, copies and transfers at scales 2-4 give exactly the 1x picture in blocks.
TEST_F(SwRaster, ScaledSurfacesAreBlocksOfTheOneTimesPicture)
{
    for (int s = 2; s <= 4; ++s) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_renderer_set_scale(s);
        std::vector<uint16_t> all(vram);
        // The modulo and the + 1 keep texels between 1 and 0x7FFF: none is transparent and none
        // has bit 15 set.
        for (int u = 0; u < 64; ++u)
            all[64 + u] = uint16_t(u * 0x0421 % 0x7FFF + 1);
        // Sending the whole image through the renderer gives VRAM and the hi-res buffer the same
        // start; writing into vram directly would leave the buffer behind.
        sw_vram_transfer_in(0, 0, VRAM_W, VRAM_H, all.data());
        ASSERT_TRUE(hires_is_block_copy(vram));

        sw_set_draw_area(0, 0, 1023, 511);
        sw_fill_rect(1000, 500, 40, 20, 0x0155);
        sw_draw_flat_rect(10, 10, 30, 20, 0x03E0);
        sw_set_semi_transparency(1, 0);
        // Overlaps the opaque rectangle in columns 20 to 39 and rows 15 to 29, so the blend meets
        // both drawn and blank background.
        sw_draw_flat_rect(20, 15, 30, 20, 0x7C00);
        sw_set_semi_transparency(0, 0);
        sw_draw_textured_rect(100, 40, 40, 8, 0, 0, 0, 0, 1 | (2 << 7));
        sw_draw_line(200, 200, 260, 231, 0x7FFF);
        sw_draw_shaded_line(300, 10, 0x001F, 280, 90, 0x7C00);
        sw_copy_rect(5, 5, 600, 300, 60, 40);
        const uint16_t patch[6] = {1, 2, 3, 4, 5, 6};
        // Three columns from 1022 wrap to column 0; the second transfer of the same patch stays
        // inside.
        sw_vram_transfer_in(1022, 100, 3, 2, patch);
        sw_vram_transfer_in(300, 200, 3, 2, patch);
        sw_vram_write(7, 7, 0x4321);
        // Cuts the next rectangle down to columns 110 to 120 and rows 40 to 45, so clipping is
        // compared at this scale as well.
        sw_set_draw_area(0, 0, 120, 45);
        sw_draw_flat_rect(110, 40, 30, 30, 0x001F);
        EXPECT_TRUE(hires_is_block_copy(vram));
    }
}

// A fill covers its rectangle modulo the VRAM size, each row as whole runs, in 1x and hi-res alike.
TEST_F(SwRaster, FillCoversTheWrappedRectangleAtEveryScale)
{
    const struct {
        const char* name;
        int x, y, w, h;
    } cases[] = {
        {"inside", 10, 20, 33, 5},
        {"up to the right edge", 1000, 3, 24, 2},
        {"wraps right", 1000, 3, 40, 2},
        {"a VRAM row from x 16", 16, 7, 1024, 1},
        {"wider than VRAM", 5, 9, 1030, 2},
        {"wraps down", 50, 509, 8, 6},
    };
    for (int s : {1, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(s));
            std::fill(vram.begin(), vram.end(), 0);
            sw_renderer_set_scale(s);
            // Clearing vram does not reach g_hr, and detail left there from an earlier case would
            // fail the block check.
            if (g_hr)
                std::fill(g_hr, g_hr + g_hr_w * g_hr_h, 0);
            sw_fill_rect(c.x, c.y, c.w, c.h, 0x0155);
            // The set merges pixels that wrap onto each other: a width of 1030 still gives 1024
            // columns. The & works as a modulo because both VRAM sizes are powers of two.
            PixelSet expected;
            for (int j = 0; j < c.h; ++j)
                for (int i = 0; i < c.w; ++i)
                    expected.insert({(c.x + i) & (VRAM_W - 1), (c.y + j) & (VRAM_H - 1)});
            EXPECT_EQ(written(), expected);
            if (g_hr) {
                EXPECT_TRUE(hires_is_block_copy(vram));
            }
        }
    }
}

TEST_F(SwRaster, PixelWriteReplacesTheBlockDetail)
{
    sw_renderer_set_scale(3);
    sw_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x001F);
    sw_vram_write(2, 2, 0x03E0);
    // At scale 3, 1x pixel (2, 2) owns hi-res columns and rows 6 to 8.
    for (int y = 6; y < 9; ++y)
        for (int x = 6; x < 9; ++x)
            EXPECT_EQ(g_hr[y * g_hr_w + x], 0x03E0);
}

TEST_F(SwRaster, CopyMaskDecisionIsTheOneTimesOne)
{
    sw_renderer_set_scale(2);
    at(0, 0) = 0x0011;
    sw_vram_write(0, 0, 0x0011);
    sw_vram_write(4, 0, 0x8000);
    g_hr[8] = 0;  // the hi-res pixels of a protected 1x pixel may have bit 15 clear
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 0, 4, 0, 1, 1);
    EXPECT_EQ(at(4, 0), 0x8000);
    // 1x pixel (4, 0) owns hi-res columns 8 and 9. A mask test made per hi-res pixel would have
    // let 0x0011 in here, where bit 15 is clear.
    EXPECT_EQ(g_hr[8], 0);
    EXPECT_EQ(g_hr[9], 0x8000);
}

TEST_F(SwRaster, ScanOutConvertsToHostPixels)
{
    at(0, 0) = 0x7FFF;
    at(1, 0) = 0x0001;
    at(2, 0) = 0x8000 | (31 << 10);
    at(0, 1) = 0x03E0;
    // The second argument of the scan-out is the row pitch in bytes, 16 for four host pixels, and
    // the return value counts the pixels written.
    uint32_t out[2][4] = {};
    EXPECT_EQ(sw_render_display(&out[0][0], sizeof(out[0]), 0, 0, 3, 2), 6);
    EXPECT_EQ(out[0][0], 0xFFFFFFFFu);
    // Red moves from the low five bits to bits 16 to 23 and widens to eight bits, 1 becoming 8 and
    // 31 becoming 255; alpha is 0xFF.
    EXPECT_EQ(out[0][1], 0xFF080000u);
    EXPECT_EQ(out[0][2], 0xFF0000FFu);  // bit 15 never shows
    EXPECT_EQ(out[1][0], 0xFF00FF00u);
    EXPECT_EQ(out[0][3], 0u);  // beyond w, untouched
    EXPECT_EQ(sw_render_display(&out[0][0], 16, 0, 0, 0, 2), 0);

    // Without a hi-res buffer the hi-res scan-out is the 1x one; with it, s x s pixels each.
    EXPECT_EQ(sw_render_display_hires(&out[0][0], 16, 1023, 511, 2, 2), 4);
    EXPECT_EQ(out[1][1], 0xFFFFFFFFu);  // (1023, 511) + (1, 1) wraps to (0, 0)
    sw_renderer_set_scale(2);
    sw_vram_write(0, 0, 0x7FFF);
    uint32_t hr[2][2] = {};
    EXPECT_EQ(sw_render_display_hires(&hr[0][0], 8, 0, 0, 1, 1), 4);
    EXPECT_EQ(hr[1][1], 0xFFFFFFFFu);
}

struct NativeWide : SwRaster {
    void SetUp() override
    {
        // The base must run first, as it configures a width of 0 and would undo the setting below.
        SwRaster::SetUp();
        sw_wide_configure(400, 40);  // a 320-wide framebuffer with 40 columns each side
    }
    // Written columns of one surface row.
    std::vector<int> columns(int row) const
    {
        // Needs a selected target, since it reads g_wide_cur. The row counts surface rows, so 1x
        // row 2 is row 4 at scale 2, and a pixel drawn as 0 counts as unwritten.
        std::vector<int> out;
        const int w = g_scale * g_wide_w;
        for (int x = 0; x < w; ++x)
            if (g_wide_cur[row * w + x])
                out.push_back(x);
        return out;
    }
};

TEST_F(NativeWide, FramebufferWideRectangleFillsTheMargins)
{
    for (int s : {1, 2}) {
        sw_renderer_set_scale(s);
        ASSERT_EQ(sw_wide_set_target(0), 1);
        sw_draw_flat_rect(0, 0, 320, 1, 0x001F);
        EXPECT_EQ(columns(0).size(), size_t(400 * s));
        // One column short of the framebuffer's width, the rectangle is only shifted: at scale 2
        // it covers columns 80 to 717 and the margins stay empty.
        sw_draw_flat_rect(0, 2, 319, 1, 0x001F);
        const std::vector<int> cols = columns(2 * s);
        ASSERT_FALSE(cols.empty());
        EXPECT_EQ(cols.front(), s * 40);
        EXPECT_EQ(cols.back(), s * 359 - 1);
    }
}

TEST_F(NativeWide, SlotsAreLimitedToFourAndFreedByANewWidth)
{
    for (int key = 0; key < 4; ++key)
        EXPECT_EQ(sw_wide_set_target(key * 320), 1);
    // With four keys in use a fifth is refused rather than replacing one, and no surface stays
    // selected.
    EXPECT_EQ(sw_wide_set_target(5 * 320), 0);
    EXPECT_EQ(g_wide_cur, nullptr);
    EXPECT_EQ(sw_wide_set_target(320), 1);  // an existing key keeps its surface
    sw_wide_configure(400, 20);             // same width: surfaces stay
    EXPECT_NE(g_wide_surf[3], nullptr);
    // A new width releases all four slots, with base -1 marking a free one, so the key refused
    // above now fits.
    sw_wide_configure(480, 40);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_wide_surf[i], nullptr);
        EXPECT_EQ(g_wide_base[i], -1);
    }
    EXPECT_EQ(sw_wide_set_target(5 * 320), 1);
}

TEST_F(NativeWide, ClearsScanOutAndDump)
{
    sw_renderer_set_scale(2);
    // Rows are given in 1x units: 10 and 11 become surface rows 20 to 23 at scale 2.
    EXPECT_EQ(sw_wide_clear(0, 10, 2, 0x7FFF), 1);
    sw_wide_clear_margins(0, 20, 1, 0x001F, 1 | 2);
    ASSERT_EQ(sw_wide_set_target(0), 1);
    EXPECT_EQ(columns(19).size(), 0u);
    EXPECT_EQ(columns(20).size(), 800u);
    EXPECT_EQ(columns(23).size(), 800u);
    EXPECT_EQ(columns(24).size(), 0u);
    // Each 40-column margin is 80 wide at scale 2, so the cleared columns are 0 to 79 and 720 to
    // 799.
    const std::vector<int> margins = columns(40);
    EXPECT_EQ(margins.size(), 160u);
    EXPECT_EQ(margins[79], 79);
    EXPECT_EQ(margins[80], 720);

    std::vector<uint32_t> out(800 * 2);
    // One 1x row is two surface rows of 800 pixels, hence 1600. Key 999 below has no surface and
    // gives 0.
    EXPECT_EQ(sw_render_wide_display(out.data(), 800 * 4, 0, 10, 1), 1600);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(sw_render_wide_display(out.data(), 800 * 4, 999, 10, 1), 0);

    std::vector<uint32_t> dump(800 * 1024);
    int w = 0, h = 0;
    // A buffer one pixel too small is refused before the sizes are stored.
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()) - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(sw_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 800 * 1024);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(dump[20 * 800], 0xFFFFFFFFu);
}

TEST_F(NativeWide, MarginClearNeedsARoomyMargin)
{
    // Neither a margin of 0 nor two of 200, which use up all 400 columns, lets the clear create a
    // surface.
    sw_wide_configure(400, 0);
    sw_wide_clear_margins(0, 0, 1, 0x001F, 3);
    EXPECT_EQ(g_wide_surf[0], nullptr);
    sw_wide_configure(400, 200);
    sw_wide_clear_margins(0, 0, 1, 0x001F, 3);
    EXPECT_EQ(g_wide_surf[0], nullptr);
}

TEST_F(NativeWide, TexturedTriangleReachesTheSurfaceEdgeLikeTheOneTimesPass)
{
    // Here 37 * u + 1 stays below the modulus, so the texels all differ and none is transparent; a
    // sample one texel off would show.
    for (int u = 0; u < 256; ++u)
        at(512 + u, 0) = uint16_t(u * 37 % 0x7FFF + 1);  // 15-bit page 8
    ASSERT_EQ(sw_wide_set_target(0), 1);
    // Framebuffer columns 300..359 land on surface columns 340..399, the last of the surface.
    sw_draw_textured_triangle(300, 100, 0, 0, 360, 100, 120, 0, 300, 120, 0, 0, 0, 0, 8 | (2 << 7));
    // Covers the whole bounding box, so pixels beyond the slanted edge must agree as well.
    for (int y = 100; y < 120; ++y)
        for (int x = 300; x < 360; ++x)
            ASSERT_EQ(g_wide_cur[y * 400 + x + 40], at(x, y)) << x << "," << y;
}

TEST_F(NativeWide, TrianglesShiftIntoTheSurfaceAndFillsLeaveIt)
{
    // The key is the framebuffer's left edge in VRAM: column x lands at x - 100 + 40.
    ASSERT_EQ(sw_wide_set_target(100), 1);
    sw_draw_flat_triangle(100, 0, 104, 0, 100, 4, 0x001F);  // framebuffer column 0 lands at 40
    EXPECT_EQ(columns(0), (std::vector<int>{40, 41, 42, 43}));
    sw_fill_rect(100, 5, 16, 1, 0x001F);
    EXPECT_TRUE(columns(5).empty());
}

}  // namespace
