// The host set-up on a real window (Xvfb): the Vulkan choice presents through the Vulkan renderer,
// and the exit path takes it down before the window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/host_setup.h"
#include "app/shell_settings.h"
#include "host/host_settings.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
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
