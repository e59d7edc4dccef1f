/*
 * Checks the conversion of 15-bit pixels to 24-bit colour, first through the lookup table alone
 * and then through the GPU's display path. The table tests build a ColorLut, map single values and
 * destroy it, beside checks of the matrix helpers and the screen name parser. The last test writes
 * pixels into the fixture's video memory and reads them back as displayed, switching the screen
 * kind by call and by the PSX_SCREEN variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_core_fixture.h"
#include "runtime/gpu/color_lut.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The casts matter: a uint8_t streams as a character, which would make failure messages
// unreadable.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

Rgb map(const ColorLut* t, uint16_t p)
{
    Rgb c;
    color_lut_map555(t, p, &c.r, &c.g, &c.b);
    return c;
}

Rgb displayed(int x, int y)
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    Rgb c;
    gpu_display_pixel_rgb(&d, x, y, &c.r, &c.g, &c.b);
    return c;
}

TEST(ColorLut, PassthroughAndCrtSpotValues)
{
    ColorLut* pass = color_lut_create(nullptr);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(pass), 1);
    EXPECT_EQ(map(pass, 0x7FFF), (Rgb{255, 255, 255}));
    // Passthrough fills all eight bits, so 1 becomes 8 while 31 becomes 255, not 248.
    EXPECT_EQ(map(pass, 0x0001), (Rgb{8, 0, 0}));
    EXPECT_EQ(map(pass, 0x8000 | 0x03E0), (Rgb{0, 255, 0}));  // the mask bit is ignored
    color_lut_destroy(pass);

    const ColorLutParams crt{SCREEN_CRT, kColorLutDefaultStrength, COLOR_LUT_OUTPUT_SRGB};
    ColorLut* t = color_lut_create(&crt);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 0);
    EXPECT_EQ(map(t, 0), (Rgb{13, 13, 13}));  // the black lift alone
    // A neutral grey stays neutral: the phosphors share the outputs' white point.
    const Rgb white = map(t, 0x7FFF);
    EXPECT_EQ(white.r, white.g);
    EXPECT_EQ(white.g, white.b);
    EXPECT_LT(white.r, 255);  // the gain of 0.92 keeps full white below the top
    color_lut_destroy(t);
}

TEST(ColorLut, MatricesRoundTripAndNamesParse)
{
    const ChromaticityPrimaries srgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    const Mat3 m = rgb_to_xyz(&srgb);
    EXPECT_NEAR(m.m[1][0] + m.m[1][1] + m.m[1][2], 1.0, 1e-12);  // white has luminance 1
    EXPECT_NEAR(m.m[0][0], 0.4124, 1e-3);
    const Mat3 inv = mat_inverse(&m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += m.m[i][k] * inv.m[k][j];
            EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-12);
        }
    // The 9 is a sentinel. A failed parse must leave the last good value in place, which the final
    // check confirms.
    int kind = 9;
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    EXPECT_EQ(kind, SCREEN_TRINITRON);
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(kind, SCREEN_TRINITRON);
}

TEST_F(GpuCore, DisplayedPixelsFollowTheScreenKind)
{
    ::unsetenv("PSX_SCREEN");
    pixel(0, 0) = 0x7FFF;
    gpu_set_screen_kind(SCREEN_CRT);
    // CRT is selected first so that a rejected value has a table to drop. Raw output only shifts
    // each channel, so 31 gives 248.
    gpu_set_screen_kind(5);  // out of range: raw, no table
    EXPECT_EQ(displayed(0, 0), (Rgb{248, 248, 248}));

    gpu_set_screen_kind(SCREEN_CRT);
    ::setenv("PSX_SCREEN", "trinitron", 1);
    // The variable is set after the CRT call and still wins, so the expected colour comes from a
    // separately built trinitron table.
    const ColorLutParams trinitron{SCREEN_TRINITRON, kColorLutDefaultStrength, COLOR_LUT_OUTPUT_SRGB};
    ColorLut* t = color_lut_create(&trinitron);
    pixel(1, 0) = 0x1234;
    EXPECT_EQ(displayed(1, 0), map(t, 0x1234));
    color_lut_destroy(t);
    ::unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(SCREEN_RAW);
    EXPECT_EQ(displayed(1, 0), (Rgb{0x14 << 3, 0x11 << 3, 0x04 << 3}));
}

}  // namespace
