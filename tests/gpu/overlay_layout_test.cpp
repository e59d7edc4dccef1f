// Where the presenters lay the overlays: one table of places for every window the three presenters
// share, so the menus fill the window and the messages scale alike on software, OpenGL and Vulkan.
#include <gtest/gtest.h>

#include "runtime/gpu/overlay_layout.h"

namespace {

TEST(OverlayLayout, ScaleAndMarginFollowTheWindowHeight)
{
    const int heights[][3] = {{200, 1, 8}, {479, 1, 8}, {480, 1, 8}, {960, 2, 16}, {1080, 2, 16}, {4319, 8, 64}, {4320, 8, 64}};
    for (const auto& h : heights) {
        EXPECT_EQ(overlay_scale(h[0]), h[1]) << h[0];
        EXPECT_EQ(overlay_margin(h[0]), h[2]) << h[0];
    }
}

TEST(OverlayLayout, PlacesInCommonWindows)
{
    const struct {
        const char* what;
        OverlayPlace got, want;
    } cases[] = {
        {"menu fills a 1280 x 960 window", overlay_menu_place(1280, 960), {0, 0, 1280, 960}},
        {"menu fills a wide window", overlay_menu_place(1920, 1080), {0, 0, 1920, 1080}},
        {"message scaled at the margin", overlay_message_place(1280, 960, 616, 44), {16, 16, 1232, 88}},
        {"message at scale 1", overlay_message_place(640, 480, 200, 24), {8, 8, 200, 24}},
        {"volume bar at the right, centred", overlay_volume_place(1280, 960, 32, 240), {1200, 240, 64, 480}},
        {"volume bar taller than the window", overlay_volume_place(640, 200, 32, 240), {600, 8, 32, 240}},
        {"rewind strip half in, own height", overlay_rewind_place(1280, 720, 1280, 4, 0.5f), {0, 718, 1280, 4}},
        {"rewind strip scaled in a tall window", overlay_rewind_place(1280, 960, 640, 60, 1.0f), {0, 840, 1280, 120}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.x, c.want.x) << c.what;
        EXPECT_EQ(c.got.y, c.want.y) << c.what;
        EXPECT_EQ(c.got.w, c.want.w) << c.what;
        EXPECT_EQ(c.got.h, c.want.h) << c.what;
    }
}

}  // namespace
