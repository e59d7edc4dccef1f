// The host set-up on a real window (Xvfb): the Vulkan choice presents through the Vulkan renderer,
// and the exit path takes it down before the window; a failed Vulkan submit, present or frame wait
// hands the window to the software presenter; the OpenGL choice loads the bezel artwork.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/host_setup.h"
#include "app/mod_launch.h"
#include "app/shell_settings.h"
#include "host/host_settings.h"
#include "host/present.h"
#include "host/sw_present.h"
#include "mods/mod_setters.h"
#include "mods/mod_setters_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gpu/vulkan/vk_functions.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/widescreen/ws_attach.h"

TEST(HostSetupWindow, TheVulkanChoicePresentsThroughTheVulkanRenderer)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_VULKAN, vk_backend_get);
    gr_set_backend(GR_VULKAN);
    ws_attach();
    gpu_init();
    host_settings_edit().headless = 0;
    g_video_renderer = GR_VULKAN;
    g_video_win_w_explicit = true;
    ASSERT_EQ(host_setup_session("corvane", "host set-up test", -1), 0);
    if (!host_settings().vk_active) {
        // No Vulkan device here: the software presenter took over and the GPU draws in software.
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    } else {
        EXPECT_EQ(gr_backend(), GR_VULKAN);
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
        vk_renderer_shutdown();
        host_settings_edit().vk_active = false;
        EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 0);
    }
    host_teardown();
    gr_set_backend(GR_SOFTWARE);
}

namespace {

// A 320 x 240 display of the VRAM's top left corner, shown.
void show_display()
{
    for (const uint32_t word : {0x00000000u, 0x03000000u, 0x08000001u, 0x06C60260u, 0x07040010u})
        gpu_write_gp1(word);
}

// Stand-ins for the device calls that fail.
VkResult lost_submit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_ERROR_DEVICE_LOST; }
VkResult lost_surface(VkQueue, const VkPresentInfoKHR*) { return VK_ERROR_SURFACE_LOST_KHR; }
VkResult timed_out(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) { return VK_TIMEOUT; }

}  // namespace

// A frame whose submit, present or fence wait fails is the last one through Vulkan: the host says so
// once and the software presenter shows the next frame in the same window.
TEST(HostSetupWindow, AFailedVulkanFrameHandsTheWindowToTheSoftwarePresenter)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_VULKAN, vk_backend_get);
    struct Case {
        const char* what;
        void (*fail)();
        void (*mend)();
    };
    static PFN_vkQueueSubmit s_submit;
    static PFN_vkQueuePresentKHR s_present;
    static PFN_vkWaitForFences s_wait;
    const Case cases[] = {
        {"submit", [] { s_submit = p_vkQueueSubmit, p_vkQueueSubmit = lost_submit; }, [] { p_vkQueueSubmit = s_submit; }},
        {"present", [] { s_present = p_vkQueuePresentKHR, p_vkQueuePresentKHR = lost_surface; },
         [] { p_vkQueuePresentKHR = s_present; }},
        {"fence wait", [] { s_wait = p_vkWaitForFences, p_vkWaitForFences = timed_out; }, [] { p_vkWaitForFences = s_wait; }},
    };
    const std::string kMessage = "corvane: Vulkan presentation failed; the software presenter shows the frames from now on\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gr_set_backend(GR_VULKAN);
        ws_attach();
        gpu_init();
        show_display();
        host_settings_edit().headless = 0;
        g_video_renderer = GR_VULKAN;
        g_video_win_w_explicit = true;
        ASSERT_EQ(host_setup_session("corvane", "vulkan failure test", -1), 0);
        if (!host_settings().vk_active) {
            host_teardown();
            gr_set_backend(GR_SOFTWARE);
            GTEST_SKIP() << "no Vulkan device here";
        }
        EXPECT_EQ(present_displayed_frame(), 1);
        ASSERT_TRUE(host_settings().vk_active);
        ASSERT_EQ(vk_renderer_failed(), 0);

        c.fail();
        testing::internal::CaptureStderr();
        present_displayed_frame();
        present_displayed_frame();
        const std::string err = testing::internal::GetCapturedStderr();
        c.mend();
        EXPECT_EQ(vk_renderer_failed(), 1);
        EXPECT_FALSE(host_settings().vk_active);
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
        const size_t said = err.find(kMessage);
        EXPECT_NE(said, std::string::npos) << err;
        EXPECT_EQ(err.find(kMessage, said + 1), std::string::npos) << "once: " << err;
        // The frame after the failure went through the software presenter.
        EXPECT_NE(sdl_renderer, nullptr);
        EXPECT_NE(sdl_texture, nullptr);

        vk_renderer_shutdown();
        host_teardown();
        gr_set_backend(GR_SOFTWARE);
    }
}

// The OpenGL choice loads the bezel mod's artwork when its path is set: a decodable image is handed to
// the renderer, a missing file only says so and the run goes on.
TEST(HostSetupWindow, TheOpenGlChoiceLoadsTheBezelArtwork)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    gr_provide_backend(GR_OPENGL, gl_backend_get);
    host_settings_edit().headless = 0;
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
        if (host_settings().gl_active) {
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
    host_settings_edit().headless = 0;
    g_video_renderer = GR_OPENGL;
    g_video_win_w_explicit = true;
    testing::internal::CaptureStdout();
    const int setup = host_setup_session("corvane", "failed context test", -1);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    ASSERT_EQ(setup, 0);
    if (host_settings().gl_active) {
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
    host_settings_edit().headless = 0;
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
        if (host_settings().gl_active) {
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
