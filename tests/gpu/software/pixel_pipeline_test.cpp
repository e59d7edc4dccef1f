#include "tests/gpu/software/sw_fixture.h"

#include "runtime/gpu/software/sw_internal.h"
#include "runtime/gpu/software/sw_lanes.h"
#include "runtime/gpu/software/sw_sampling.h"

namespace {

constexpr uint16_t rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// Texture pages used below: 15-bit page 1 (x 64), 4-bit page 2 (x 128), 8-bit page 3 (x 192).
constexpr uint16_t PAGE15 = 1 | (2 << 7);
constexpr uint16_t PAGE4 = 2;
constexpr uint16_t PAGE8 = 3 | (1 << 7);

TEST_F(SwRaster, TexelFetchByDepthAndClut)
{
    for (int i = 0; i < 256; ++i) {
        at(320 + i, 480) = uint16_t(0x100 + i);  // CLUT row
        at(64 + i, 0) = uint16_t(0x200 + i);     // 15-bit texels
        at(64 + i, 256) = uint16_t(0x300 + i);   // the same page one texture page down
    }
    at(128, 0) = 0x3210;  // 4-bit indices 0, 1, 2, 3 for u = 0..3
    at(129, 0) = 0x000F;  // u = 4 -> index 15
    at(192, 0) = 0x0A05;  // 8-bit indices 5 (even u) and 10 (odd u)
    at(1, 480) = 0x0011;  // CLUT entries reached by wrapping past column 1023
    at(6, 480) = 0x0066;

    const struct {
        const char* name;
        uint16_t page;
        uint16_t clut_x;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"15-bit", PAGE15, 0, {0x200, 0x201, 0x202, 0x203, 0x204}},
        {"15-bit page y", PAGE15 | (1 << 4), 0, {0x300, 0x301, 0x302, 0x303, 0x304}},
        {"4-bit", PAGE4, 320, {0x100, 0x101, 0x102, 0x103, 0x10F}},
        {"8-bit", PAGE8, 320, {0x105, 0x10A}},
        {"CLUT column wraps", PAGE8, 1020, {0x0011, 0x0066}},
    };
    for (const auto& c : cases) {
        const int w = int(c.expected.size());
        sw_draw_textured_rect(0, 100, w, 1, 0, 0, c.clut_x, 480, c.page);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(at(x, 100), c.expected[x]) << c.name << " u=" << x;
    }
}

TEST_F(SwRaster, TexelColumnsWrapAtTheEndOfThePage)
{
    for (int u = 0; u < 256; ++u)
        at(64 + u, 0) = uint16_t(u + 1);
    sw_draw_textured_rect(0, 100, 10, 1, 250, 0, 0, 0, PAGE15);
    const uint16_t expected[10] = {251, 252, 253, 254, 255, 256, 1, 2, 3, 4};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(at(x, 100), expected[x]) << x;
}

TEST_F(SwRaster, TextureWindowReplacesMaskedBitsByTheOffset)
{
    for (int u = 0; u < 32; ++u)
        at(64 + u, 0) = uint16_t(u + 1);
    sw_set_texture_window(1 | (3 << 10));  // mask x 1 (bit 3 of u), offset x 3: bit 3 forced on
    sw_draw_textured_rect(0, 100, 18, 1, 0, 0, 0, 0, PAGE15);
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ(at(x, 100), (x | 8) + 1) << x;
}

TEST_F(SwRaster, TransparentAndMaskedTexels)
{
    at(64, 0) = 0x0000;
    at(65, 0) = 0x8000;
    at(66, 0) = 0x8000 | rgb(4, 4, 4);
    const uint16_t back = rgb(10, 10, 10);
    for (bool semi : {false, true}) {
        for (int x = 0; x < 3; ++x)
            at(x, 100) = back;
        sw_set_semi_transparency(semi, 1);
        sw_draw_textured_rect(0, 100, 3, 1, 0, 0, 0, 0, PAGE15);
        EXPECT_EQ(at(0, 100), back) << semi;  // 0x0000 is never written
        EXPECT_EQ(at(1, 100), semi ? back : 0x0000) << semi;  // black, or black added
        EXPECT_EQ(at(2, 100), semi ? rgb(14, 14, 14) : rgb(4, 4, 4)) << semi;
    }
}

TEST_F(SwRaster, SemiTransparencyEquations)
{
    const uint16_t back = rgb(10, 20, 30);
    const struct {
        int mode;
        uint16_t front, expected;
    } cases[] = {
        {0, rgb(8, 16, 31), rgb(9, 18, 30)},
        {1, rgb(8, 16, 31), rgb(18, 31, 31)},
        {2, rgb(8, 16, 31), rgb(2, 4, 0)},
        {3, rgb(8, 16, 31), rgb(12, 24, 31)},
        {3, rgb(3, 3, 3), back},  // 3 >> 2 adds nothing
    };
    for (const auto& c : cases) {
        at(0, 0) = back;
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, uint16_t(c.front | 0x8000));
        EXPECT_EQ(at(0, 0), c.expected) << "mode " << c.mode;
    }
    sw_set_semi_transparency(0, 0);
    sw_draw_flat_rect(0, 0, 1, 1, 0x8123);  // an unblended flat pixel keeps the value as passed
    EXPECT_EQ(at(0, 0), 0x8123);
}

TEST_F(SwRaster, ModulationScalesTexelChannels)
{
    at(64, 0) = rgb(20, 1, 8);
    const struct {
        int r, g, b, raw;
        uint16_t expected;
    } cases[] = {
        {0x80, 0x80, 0x80, 0, rgb(20, 1, 8)},
        {0xF8, 0xF8, 0x40, 0, rgb(31, 1, 4)},
        {0x00, 0x00, 0x00, 1, rgb(20, 1, 8)},
    };
    for (const auto& c : cases) {
        sw_set_color_modulation(c.r, c.g, c.b, c.raw);
        sw_draw_textured_rect(0, 100, 1, 1, 0, 0, 0, 0, PAGE15);
        EXPECT_EQ(at(0, 100), c.expected) << c.r << " raw " << c.raw;
    }
}

// The span loops modulate eight texels at once, green and blue by the high half of a product with
// a lifted factor; every texel value under every factor (0-31, the uniform and the shaded range)
// gives the one-pixel rule's colour.
TEST(SwLanes, ModulationOfEightTexelsIsTheOnePixelRule)
{
    int wrong = 0;
    for (int m = 0; m <= SW_CHANNEL_MAX; ++m) {
        const __m128i factor = _mm_set1_epi16(int16_t(m));
        const __m128i mg = sw_lift_modulation<SW_G_LIFT>(factor), mb = sw_lift_modulation<SW_B_LIFT>(factor);
        for (int first = 0; first <= 0xFFFF; first += SW_LANES) {
            alignas(16) uint16_t texel[SW_LANES], colour[SW_LANES];
            for (int k = 0; k < SW_LANES; ++k)
                texel[k] = uint16_t(first + k);
            const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(texel));
            // Red, green and blue factors differ so that a channel taking another's factor shows.
            const int mr = SW_CHANNEL_MAX - m;
            const __m128i modulated = sw_modulate_lanes(t, _mm_set1_epi16(int16_t(mr)), mg, mb);
            _mm_store_si128(reinterpret_cast<__m128i*>(colour), modulated);
            for (int k = 0; k < SW_LANES; ++k)
                wrong += colour[k] != sw_modulate(texel[k], mr, m, m);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SwRaster, MaskBitsProtectDrawnPixels)
{
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(0, 0, 2, 1, rgb(31, 0, 0));
    sw_draw_flat_rect(0, 0, 4, 1, rgb(0, 31, 0));
    EXPECT_EQ(at(0, 0), 0x8000 | rgb(31, 0, 0));
    EXPECT_EQ(at(2, 0), 0x8000 | rgb(0, 31, 0));
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(0, 0, 1, 1, rgb(0, 0, 31));
    EXPECT_EQ(at(0, 0), 0x8000 | rgb(0, 0, 31));
}

TEST_F(SwRaster, DrawAreaIsClampedAndTheOffsetIgnored)
{
    sw_set_draw_area(-5, 600, 2000, -1);
    int a[4];
    sw_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0, 511, 1023, 0}));

    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_draw_offset(100, 100);
    sw_draw_flat_rect(0, 0, 1, 1, 0x001F);
    EXPECT_EQ(written(), (PixelSet{{0, 0}}));
}

TEST_F(SwRaster, BilinearDropsTransparentTexels)
{
    sw_set_texture_filter(1);
    at(64, 0) = 0x0000;
    at(65, 0) = rgb(31, 0, 0);
    sw_draw_textured_rect(0, 100, 2, 1, 0, 0, 0, 0, PAGE15);
    EXPECT_EQ(at(0, 100), 0x0000);  // centre texel transparent: nothing written
    EXPECT_EQ(at(1, 100), rgb(31, 0, 0));  // its transparent neighbour gets no weight
    EXPECT_EQ(g_uv_lim[0], 0);
    EXPECT_EQ(g_uv_lim[2], 1);
}

TEST_F(SwRaster, BilinearWithAWindowWrapsInsideItWithoutLimits)
{
    sw_set_texture_filter(1);
    sw_set_texture_window(0x1F);  // u keeps bits 0-2 only: the window is 8 texels wide
    at(64, 0) = rgb(31, 0, 0);
    at(64 + 7, 0) = rgb(0, 0, 31);
    sw_draw_textured_rect(0, 100, 1, 1, 0, 0, 0, 0, PAGE15);
    // The left neighbour of u = 0 wraps to u = 7 (weight 4 x 252 of 64512); row 255 is transparent.
    EXPECT_EQ(at(0, 100), rgb(30, 0, 0));
}

}  // namespace

namespace {

TEST_F(SwRaster, TextureReadAreasIncludeWrappedPagesAndCluts)
{
    const struct {
        const char* name;
        uint16_t page, clut_x, clut_y;
        int x0, y0, x1, y1;
        bool expected;
    } cases[] = {
        {"4-bit page", PAGE4, 0, 500, 128, 0, 128, 0, true},
        {"right of the 4-bit page", PAGE4, 0, 500, 192, 0, 300, 255, false},
        {"below the page", PAGE15, 0, 0, 64, 256, 400, 300, false},
        {"page one texture page down", PAGE15 | (1 << 4), 0, 0, 64, 256, 64, 256, true},
        {"15-bit page wrapping past 1023", 15 | (2 << 7), 0, 0, 100, 10, 191, 10, true},
        {"past the wrapped end", 15 | (2 << 7), 0, 0, 192, 10, 900, 10, false},
        {"4-bit CLUT", PAGE4, 320, 480, 335, 480, 400, 480, true},
        {"right of the 4-bit CLUT", PAGE4, 320, 480, 336, 480, 400, 480, false},
        {"8-bit CLUT wrapping", PAGE8, 1000, 481, 0, 481, 10, 481, true},
        {"15-bit has no CLUT", PAGE15, 320, 480, 320, 480, 400, 480, false},
    };
    for (const auto& c : cases) {
        const TextureSource ts = sw_texture_source(c.page, c.clut_x, c.clut_y);
        EXPECT_EQ(sw_texture_reads_overlap(ts, c.x0, c.y0, c.x1, c.y1), c.expected) << c.name;
    }
}

}  // namespace
