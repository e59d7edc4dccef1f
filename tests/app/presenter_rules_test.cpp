// The renderer, scale and window-size decisions of a session.
#include <gtest/gtest.h>

#include "app/presenter_rules.h"
#include "runtime/gpu/gpu_render.h"

namespace {

// Checks three decisions that depend on their arguments alone: each returns its choice, and those
// for renderer and scale also return the log lines that explain it. The tests are tables of inputs
// and expected results and need no window or graphics device. Netplay is what changes renderer and
// scale, because its simulation runs at native scale, while the window size follows from the
// request, the usable area and the aspect.
TEST(PresenterRules, RendererByNetplayAndRequest)
{
    struct Case {
        bool netplay;
        int requested;
        int backend, renderer_after;
        bool gl_present;
        std::vector<std::string> lines;
    };
    // An unknown request such as 7 gets the software backend, but the stored setting keeps the 7.
    // Netplay with Vulkan differs: there the setting itself becomes software too. Only netplay
    // with OpenGL sets gl_present, as the picture is then drawn by OpenGL beside the software
    // raster.
    const Case cases[] = {
        {false, GR_VULKAN, GR_VULKAN, GR_VULKAN, false, {"renderer backend requested: vulkan"}},
        {false, GR_OPENGL, GR_OPENGL, GR_OPENGL, false, {"renderer backend requested: opengl"}},
        {false, 7, GR_SOFTWARE, 7, false, {"renderer backend requested: software"}},
        {true, GR_OPENGL, GR_OPENGL, GR_OPENGL, true,
         {"netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)",
          "renderer backend requested: opengl (netplay dual-raster)"}},
        {true, GR_VULKAN, GR_SOFTWARE, GR_SOFTWARE, false,
         {"netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)",
          "renderer backend requested: software (netplay sim)"}},
        {true, GR_SOFTWARE, GR_SOFTWARE, GR_SOFTWARE, false, {"renderer backend requested: software (netplay sim)"}},
    };
    for (const Case& c : cases) {
        const RendererChoice r = choose_renderer(c.netplay, c.requested);
        EXPECT_EQ(r.backend, c.backend) << c.netplay << " " << c.requested;
        EXPECT_EQ(r.video_renderer, c.renderer_after);
        EXPECT_EQ(r.gl_present, c.gl_present);
        // True for every netplay session, whichever renderer was chosen.
        EXPECT_EQ(r.sim_native_scale, c.netplay);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST(PresenterRules, ScaleClampedAndNetplayRendersAtOne)
{
    struct Case {
        bool netplay;
        int requested;
        bool gl_dual;
        int scale;
        std::vector<std::string> lines;
    };
    // Offline the scale is held between 1 and 4: 0 becomes 1 and 9 becomes 4, without a message.
    // Netplay turns 3 into 1 and says so, but stays silent when 1 was asked for. With the OpenGL
    // dual raster the 2 is kept, since it applies to the presented picture only.
    const Case cases[] = {
        {false, 0, false, 1, {}},
        {false, 9, false, 4, {}},
        {false, 3, false, 3, {}},
        {true, 3, false, 1, {"netplay sim supersampling clamped to 1x (settings 3x kept for offline)"}},
        {true, 1, false, 1, {}},
        {true, 2, true, 2, {"netplay GL present supersampling 2x (SW authority stays 1x)"}},
    };
    for (const Case& c : cases) {
        const ScaleChoice s = choose_scale(c.netplay, c.requested, c.gl_dual);
        EXPECT_EQ(s.backend_scale, c.scale) << c.netplay << " " << c.requested;
        EXPECT_EQ(s.lines, c.lines);
    }
}

TEST(PresenterRules, WindowSizeOnTheUsableArea)
{
    struct Case {
        int requested, usable_w, usable_h, num, den;
        int w, h;
    };
    // The third row shows the rounding: 1040 * 4 / 3 is 1386.67, cut to a width of 1386, and the
    // height is worked out again from that, 1386 * 3 / 4 = 1039.5, cut to 1039. In the first row
    // the 400 is raised to 640, and 640 * 3 / 4 gives 480. In the last, 3000 is cut to the usable
    // 1920, whose 16:9 height of 1080 just fits.
    const Case cases[] = {
        {400, 1920, 1040, 4, 3, 640, 480},   // at least 640 wide
        {0, 0, 0, 16, 9, 1280, 720},         // no bounds, no request
        {0, 1920, 1040, 4, 3, 1386, 1039},   // too tall: the height bounds the width
        {800, 0, 0, 4, 3, 800, 600},         // no bounds, a request
        {3000, 1920, 1080, 16, 9, 1920, 1080},
    };
    for (const Case& c : cases) {
        const WindowSize s = choose_window_size(c.requested, c.usable_w, c.usable_h, c.num, c.den);
        EXPECT_EQ(s.width, c.w) << c.requested << " " << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(s.height, c.h);
    }
}

}  // namespace
