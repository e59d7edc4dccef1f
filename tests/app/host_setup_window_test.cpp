// The host set-up on a real window (Xvfb): the Vulkan choice presents through the Vulkan renderer,
// and the exit path takes it down before the window; the OpenGL choice loads the bezel artwork.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/host_setup.h"
#include "app/mod_launch.h"
#include "app/shell_settings.h"
#include "host/host_settings.h"
#include "mods/mod_setters.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

TEST(HostSetupWindow, TheVulkanChoicePresentsThroughTheVulkanRenderer)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_VULKAN, vk_backend_get);
    gr_set_backend(GR_VULKAN);
    gpu_init();
    g_headless = 0;
    g_video_renderer = GR_VULKAN;
    g_video_win_w_explicit = true;
    ASSERT_EQ(host_setup_session("corvane", "host set-up test", -1), 0);
    if (!g_vk_active) {
        // No Vulkan device here: the software presenter took over and the GPU draws in software.
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    } else {
        EXPECT_EQ(gr_backend(), GR_VULKAN);
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
        vk_renderer_shutdown();
        g_vk_active = false;
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 0);
    }
    host_teardown();
    gr_set_backend(GR_SOFTWARE);
}

// The OpenGL choice loads the bezel mod's artwork when its path is set: a decodable image is handed to
// the renderer, a missing file only says so and the run goes on.
TEST(HostSetupWindow, TheOpenGlChoiceLoadsTheBezelArtwork)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    g_headless = 0;
    g_video_renderer = GR_OPENGL;
    g_video_win_w_explicit = true;
    const struct {
        std::string path;
        const char* line;
        int has_bezel;
    } cases[] = {
        {"/nowhere/frame.png", "corvane: bezel artwork not loaded: /nowhere/frame.png\n", 0},
        {CORVANE_TEST_BEZEL_PNG, "corvane: bezel artwork ", 1},
    };
    for (const auto& c : cases) {
        g_bezel_path = c.path;
        testing::internal::CaptureStdout();
        ASSERT_EQ(host_setup_session("corvane", "bezel test", -1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        if (g_gl_active) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
            EXPECT_EQ(gl_renderer_has_bezel(), c.has_bezel) << c.path;
        }
        host_teardown();
    }
    g_bezel_path.clear();
    gr_set_backend(GR_SOFTWARE);
}

// An OpenGL context that cannot be made leaves the software presenter, and the interpolation is
// still set up for it, so no earlier presenter's interpolation survives.
TEST(HostSetupWindow, AFailedOpenGlContextStillSetsTheInterpolationUp)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Mesa then offers no context of the version the presenter asks for.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    gr_set_backend(GR_OPENGL);
    g_headless = 0;
    g_video_renderer = GR_OPENGL;
    g_video_win_w_explicit = true;
    testing::internal::CaptureStdout();
    const int setup = host_setup_session("corvane", "failed context test", -1);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    ASSERT_EQ(setup, 0);
    if (g_gl_active) {
        host_teardown();
        gr_set_backend(GR_SOFTWARE);
        GTEST_SKIP() << "the driver made the context anyway";
    }
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    const size_t failed = out.find("corvane: GL context creation failed");
    ASSERT_NE(failed, std::string::npos) << out;
    EXPECT_NE(out.find("corvane: GL frame interpolation disabled", failed), std::string::npos) << out;
    host_teardown();
    gr_set_backend(GR_SOFTWARE);
}

// The interpolation a mod chose, with its blend, is what the OpenGL presenter sets up.
TEST(HostSetupWindow, TheModsInterpolationBlendReachesThePresenter)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    g_headless = 0;
    g_video_win_w_explicit = true;
    const ModShellSettings saved = mod_setter_targets();
    bind_mod_setters();
    const struct {
        unsigned blend;
        const char* name;
    } cases[] = {{1, "(motion-adaptive blend)"}, {0, "(linear blend)"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(psx_mod_set_frame_interpolation(120), 1);
        ASSERT_EQ(psx_mod_set_frame_interpolation_blend(c.blend), 1);
        ASSERT_EQ(host_setup_session("corvane", "interpolation test", -1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        if (g_gl_active) {
            const size_t on = out.find("corvane: GL frame interpolation enabled: ");
            ASSERT_NE(on, std::string::npos) << out;
            EXPECT_NE(out.find(c.name, on), std::string::npos) << out;
        }
        host_teardown();
    }
    mod_setters_bind(saved);
    shell_settings_reset();
    gr_set_backend(GR_SOFTWARE);
}
