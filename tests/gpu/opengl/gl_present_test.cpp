// Presentation in the window: unchanged frames are skipped once the forced presents after an
// invalidation are spent, the held frame is shown again, the bezel, the interpolation presenter
// taking over the swaps, and native-wide targets.
#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "tests/gpu/opengl/gl_window_fixture.h"

namespace gl_test {
namespace {

constexpr int kForcedPresents = 8;

class GlPresentTest : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        reset_both(std::vector<uint16_t>(kVramPixels, 0x0842));
        gl_renderer_present_probe_reset();
    }
    static uint64_t take_swaps()
    {
        uint64_t swaps = 0;
        gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
        return swaps;
    }
    // The window's pixel at (x, y) from the top as the last swap showed it (the software
    // rasteriser's swap copies the back buffer out and keeps it).
    static uint32_t shown_pixel(int x, int y)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window(), &w, &h);
        uint8_t px[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    }
};

TEST_F(GlPresentTest, AnUnchangedFrameIsSkippedOnceTheForcedPresentsAreSpent)
{
    gl_renderer_invalidate_present();
    for (int i = 0; i < kForcedPresents; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t skip = 0, swap = 0;
    int forced = -1;
    gl_renderer_present_probe_take(&skip, &swap, nullptr, &forced);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(swap, uint64_t(kForcedPresents));
    EXPECT_EQ(forced, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(skip, 1u);
    EXPECT_EQ(swap, 0u);
    // Drawing inside the rectangle, or another rectangle, presents again.
    gl().draw_flat_rect(100, 100, 4, 4, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 256, 240, 0, 0);
    gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
    EXPECT_EQ(skip, 0u);
    EXPECT_EQ(swap, 2u);
}

TEST_F(GlPresentTest, TheHeldFrameIsShownAgainAndTheBlankPathSwaps)
{
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    gl_renderer_present_blank();
    const std::vector<uint32_t> image(64 * 32, 0xFF00FF00u);
    gl_renderer_present(image.data(), 64, 32, 1, 0, 48);
    EXPECT_EQ(take_swaps(), 4u);
    uint8_t rec[kGlPresRecordBytes];
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, rec), 1);
    EXPECT_EQ(rec[8], 2);  // the CPU-image path
    EXPECT_EQ(rec[14 + 4] | (rec[15 + 4] << 8), 64);  // source width
}

TEST_F(GlPresentTest, TheHeldFrameShowsThePresentedPictureNotTheVramSinceThen)
{
    gl().draw_flat_rect(0, 0, 320, 240, 0x001F);
    gl().draw_flat_rect(0, 0, 320, 60, 0x7C00);  // the top quarter blue
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(shown_pixel(320, 240), 0xF80000u);
    ASSERT_EQ(shown_pixel(320, 10), 0x0000F8u);
    gl().draw_flat_rect(0, 0, 320, 240, 0x03E0);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(shown_pixel(320, 240), 0xF80000u);
    EXPECT_EQ(shown_pixel(0, 0), 0x0000F8u);
    EXPECT_EQ(shown_pixel(639, 479), 0xF80000u);
    // Held again, from the copy of the window the first re-present left.
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(shown_pixel(320, 240), 0xF80000u);
    // A 16:9 picture leaves bars, where the bezel shows, also when the frame is held.
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_EQ(gl_renderer_set_bezel(white, 1, 1), 1);
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(shown_pixel(320, 10), 0xFFFFFFu);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(shown_pixel(320, 10), 0xFFFFFFu);
    EXPECT_EQ(shown_pixel(320, 240), 0x00F800u);
    gl_renderer_set_bezel(nullptr, 0, 0);
    gl_renderer_set_display_aspect(4, 3);
}

TEST_F(GlPresentTest, BezelIsReplacedAndRemoved)
{
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

TEST_F(GlPresentTest, TheInterpolationThreadPresentsFromTheSecondCaptureOn)
{
    gl_renderer_set_interpolation(1, 60.0, 0.0, 1);
    int enabled = 0;
    gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(enabled, 1);
    gl_renderer_invalidate_present();
    take_swaps();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(take_swaps(), 1u);  // the first capture: the main thread still presents
    gl().draw_flat_rect(10, 10, 50, 50, 0x001F);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(take_swaps(), 0u);  // a pair: the thread presents
    uint64_t thread_swaps = 0;
    int valid = 0;
    for (int i = 0; i < 100 && thread_swaps == 0; ++i) {
        SDL_Delay(10);
        gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, &thread_swaps);
    }
    EXPECT_EQ(valid, 2);
    EXPECT_GT(thread_swaps, 0u);
    // A CPU image restarts the pair; suspending hands the swaps back to the main thread.
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, nullptr);
    EXPECT_EQ(valid, 0);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_set_interpolation(0, 60.0, 0.0, 0);
}

class GlWideTest : public GlWindowTest {
protected:
    static constexpr int kW = 480, kOff = 80, kBase = 0;
    void SetUp() override
    {
        GlWindowTest::SetUp();
        reset_both(std::vector<uint16_t>(kVramPixels, 0));
        gl().wide_configure(kW, kOff);
        ASSERT_EQ(gl().wide_set_target(kBase), 1);
    }
    void TearDown() override
    {
        gl().wide_disable_target();
        gl().wide_configure(0, 0);
    }
    static std::vector<uint32_t> row(int y)
    {
        std::vector<uint32_t> out(kW * 1, 0);
        EXPECT_EQ(gl().render_wide_display(out.data(), kW * 4, kBase, y, 1), kW);
        return out;
    }
};

TEST_F(GlWideTest, PrimitivesLandShiftedByTheMarginAndTheCentreComesFromTheScaledTarget)
{
    gl().draw_flat_rect(kBase + 10, 20, 4, 4, 0x001F);   // inside the display: the centre blit shows it
    gl().draw_flat_rect(kBase - 40, 30, 4, 4, 0x03E0);   // left of it: drawn into the margin only
    const std::vector<uint32_t> a = row(21), b = row(31);
    EXPECT_EQ(a[kOff + 10] & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(b[kOff - 40] & 0xFFFFFF, 0x00F800u);
    EXPECT_EQ(b[kOff - 41] & 0xFFFFFF, 0u);
}

TEST_F(GlWideTest, AFullWidthRectangleAlsoFillsTheMargins)
{
    gl().draw_flat_rect(kBase - 5, 50, kW, 3, 0x7C00);
    const std::vector<uint32_t> r = row(51);
    EXPECT_EQ(r[0] & 0xFFFFFF, 0x0000F8u);
    EXPECT_EQ(r[kW - 1] & 0xFFFFFF, 0x0000F8u);
}

TEST_F(GlWideTest, BackdropsStretchIntoTheMarginsOnlyWhenTheSwitchIsOn)
{
    // A 15-bit texture with no transparent texel, and a sprite across the whole display: with the
    // stretch its left edge lands at target column 0 (base - 80 after a 1.5 stretch about the
    // display's centre), without it the margins stay black.
    std::vector<uint16_t> texture(256 * 256);
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = uint16_t(0x0400 | (i & 0x3FF) | 1);
    const int saved = g_ws_bd_stretch_on;
    for (int on : {1, 0}) {
        reset_both(std::vector<uint16_t>(kVramPixels, 0));
        gl().vram_transfer_in(768, 0, 256, 256, texture.data());
        gl().wide_configure(kW, kOff);
        ASSERT_EQ(gl().wide_set_target(kBase), 1);
        gl().wide_clear(kBase, 0, 512, 0);
        g_ws_bd_stretch_on = on;
        gl().set_color_modulation(128, 128, 128, 1);
        gl().draw_textured_rect(kBase, 0, kW - 2 * kOff, 100, 0, 0, 0, 0, 12 | (2 << 7));
        const std::vector<uint32_t> r = row(50);
        EXPECT_EQ((r[0] & 0xFFFFFF) != 0, on != 0) << "stretch " << on;
        EXPECT_EQ((r[kW - 1] & 0xFFFFFF) != 0, on != 0) << "stretch " << on;
        EXPECT_NE(r[kOff + 1] & 0xFFFFFF, 0u) << "stretch " << on;
    }
    g_ws_bd_stretch_on = saved;
}

TEST_F(GlWideTest, ReadOutsNeedATargetAndADumpNeedsAPositiveLimit)
{
    std::vector<uint32_t> out(kW * 512, 0x12345678u);
    EXPECT_EQ(gl().render_wide_display(out.data(), kW * 4, 64, 0, 1), 0);
    int w = 0, h = 0;
    EXPECT_EQ(gl().wide_dump_full(out.data(), 0, &w, &h, kBase), 0);
    EXPECT_EQ(out[0], 0x12345678u);
    EXPECT_EQ(gl().wide_dump_full(out.data(), kW * 10 + 5, &w, &h, kBase), kW * 10);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, 10);
    // Configuring the same width keeps the target, another width frees it.
    gl().wide_configure(kW, kOff);
    EXPECT_GT(gl().render_wide_display(out.data(), kW * 4, kBase, 0, 1), 0);
    gl().wide_configure(kW + 16, kOff);
    EXPECT_EQ(gl().render_wide_display(out.data(), (kW + 16) * 4, kBase, 0, 1), 0);
}

}  // namespace
}  // namespace gl_test
