// Short spans of textured triangles, pixel by pixel against the one-pixel texel rule: every span
// width, away from and at the right edge of VRAM, and a 4-bit CLUT read as it stands at each triangle.
#include "tests/gpu/software/sw_fixture.h"

namespace {

constexpr int PAGE_X = 640;  // texture page 10, 4-bit
constexpr uint16_t PAGE_4BIT = 10;
constexpr int CLUT_X = 0;
constexpr int CLUT_Y = 500;
constexpr uint16_t UNTOUCHED = 0x1234;
constexpr int MAX_WIDTH = 20;

struct SpanFixture : SwRaster {
    void SetUp() override
    {
        SwRaster::SetUp();
        for (int x = 0; x < 64; ++x)
            at(PAGE_X + x, 0) = uint16_t(x * 0x2351 ^ 0x5A5A);
        for (int i = 1; i < 16; ++i)  // entry 0 stays 0: transparent
            at(CLUT_X + i, CLUT_Y) = uint16_t(0x0842 * i + 0x0401);
    }

    // The texel of u on row 0 of the page, by the one-pixel rule.
    uint16_t texel(int u)
    {
        const int index = (at(PAGE_X + (u >> 2), 0) >> ((u & 3) * 4)) & 0xF;
        return at(CLUT_X + index, CLUT_Y);
    }

    // One row at y from x0, w pixels wide, u running 0 .. w across it, drawn raw.
    void draw_row(int x0, int y, int w)
    {
        for (int x = x0 - 1; x <= x0 + w && x < VRAM_W; ++x)
            at(x, y) = UNTOUCHED;
        sw_set_color_modulation(16, 16, 16, 1);
        sw_draw_textured_triangle(x0, y, 0, 0, x0 + w, y, w, 0, x0, y + 1, 0, 1, CLUT_X, CLUT_Y, PAGE_4BIT);
    }

    void expect_row(int x0, int y, int w)
    {
        for (int k = 0; k < w; ++k) {
            // u = u_left + (u_right - u_left) * (x - left) / width, truncated.
            const float f = float(k) / float(w);
            const uint16_t t = texel(int(float(w) * f));
            EXPECT_EQ(at(x0 + k, y), t ? t : UNTOUCHED) << "width " << w << " pixel " << k;
        }
        EXPECT_EQ(at(x0 - 1, y), UNTOUCHED) << "width " << w;
        if (x0 + w < VRAM_W) {
            EXPECT_EQ(at(x0 + w, y), UNTOUCHED) << "width " << w;
        }
    }
};

TEST_F(SpanFixture, EverySpanWidthMatchesTheOnePixelRule)
{
    for (int w = 1; w <= MAX_WIDTH; ++w) {
        draw_row(100, 10 + w, w);
        expect_row(100, 10 + w, w);
        // At the right edge of VRAM the groups cannot be written whole.
        draw_row(VRAM_W - w, 40 + w, w);
        expect_row(VRAM_W - w, 40 + w, w);
    }
}

TEST_F(SpanFixture, EverySpanWidthMatchesTheOnePixelRuleUnderMaskTest)
{
    sw_set_mask_bits(0, 1);
    for (int w = 1; w <= MAX_WIDTH; ++w) {
        draw_row(100, 10 + w, w);
        expect_row(100, 10 + w, w);
    }
    sw_set_mask_bits(0, 0);
}

TEST_F(SpanFixture, FourBitClutIsReadAsItStandsAtEachTriangle)
{
    draw_row(100, 10, 8);
    expect_row(100, 10, 8);
    for (int i = 1; i < 16; ++i)
        at(CLUT_X + i, CLUT_Y) = uint16_t(0x1000 + i);
    draw_row(100, 11, 8);
    expect_row(100, 11, 8);
    EXPECT_NE(at(100, 10), at(100, 11));
}

}  // namespace
