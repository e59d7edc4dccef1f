// The runtime's two menus, the savestate menu (F7) and the settings menu (F1), as the X server shows
// them in the product's window under each of the three presenters: opaque over the whole window, and
// the same picture whichever presenter draws it. The pictures are left beside the test for review.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x11_keys.h"
#include "tests/support/x_window_pixels.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

inline constexpr uint64_t kFramesBeforeMenus = 120;
inline constexpr auto kLimit = std::chrono::minutes(4);
inline constexpr auto kShowLimit = std::chrono::seconds(60);
inline constexpr auto kPoll = std::chrono::milliseconds(50);
// The colours at the menus' edges, 0xRRGGBB: the savestate menu's backdrop and the bands of its
// header and footer, and the same backdrop dimmed around the settings panel; and how far a
// presenter's filtering may move a colour channel.
inline constexpr uint32_t kMenuBackdrop = 0x0F1118u, kMenuBand = 0x171B25u, kDimmedBackdrop = 0x07080Bu;
inline constexpr int kChannelSlack = 3;
// The pictures are compared cell by cell (averages over cells of this many pixels a side): the
// presenters scale the same 640 x 480 picture, with their own filtering of its text's edges.
inline constexpr int kCell = 16;
inline constexpr int kCellSlack = 12;
// Pixels in from each edge where the backdrop is probed.
inline constexpr int kEdgeInset = 2;

struct Shot {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

int channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFFu); }

bool near(uint32_t a, uint32_t b, int slack)
{
    for (const int shift : {0, 8, 16})
        if (std::abs(channel(a, shift) - channel(b, shift)) > slack)
            return false;
    return true;
}

// Points along all four edges of the window.
std::vector<std::pair<int, int>> edge_points(int w, int h)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 8; ++i) {
        const int x = kEdgeInset + (w - 1 - 2 * kEdgeInset) * i / 8, y = kEdgeInset + (h - 1 - 2 * kEdgeInset) * i / 8;
        points.insert(points.end(), {{x, kEdgeInset}, {x, h - 1 - kEdgeInset}, {kEdgeInset, y}, {w - 1 - kEdgeInset, y}});
    }
    return points;
}

struct Menu {
    const char* name;
    KeySym key;
    std::vector<uint32_t> edge_colours;
};
const Menu kMenus[] = {{"savestates", XK_F7, {kMenuBackdrop, kMenuBand}}, {"settings", XK_F1, {kDimmedBackdrop}}};
constexpr const char* kRenderers[] = {"software", "opengl", "vulkan"};

bool one_of(uint32_t p, const std::vector<uint32_t>& colours)
{
    return std::any_of(colours.begin(), colours.end(), [p](uint32_t c) { return near(p, c, kChannelSlack); });
}

bool menu_at_every_edge(const Shot& s, const Menu& menu)
{
    for (const auto& [x, y] : edge_points(s.w, s.h))
        if (!one_of(s.at(x, y), menu.edge_colours))
            return false;
    return true;
}

// The menu's own drawing (anything but its edge colours) covers some of the window.
bool draws_something(const Shot& s, const Menu& menu)
{
    const size_t drawn = size_t(std::count_if(s.px.begin(), s.px.end(), [&](uint32_t p) { return !one_of(p, menu.edge_colours); }));
    return drawn > s.px.size() / 100;
}

uint32_t cell_mean(const Shot& s, int cx, int cy)
{
    int sum[3] = {};
    for (int y = cy * kCell; y < (cy + 1) * kCell; ++y)
        for (int x = cx * kCell; x < (cx + 1) * kCell; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += channel(s.at(x, y), c * 8);
    const int n = kCell * kCell;
    return uint32_t(sum[0] / n) | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n) << 16;
}

// The cells where two pictures of one size differ by more than filtering explains.
int differing_cells(const Shot& a, const Shot& b)
{
    int differing = 0;
    for (int cy = 0; cy < a.h / kCell; ++cy)
        for (int cx = 0; cx < a.w / kCell; ++cx)
            differing += near(cell_mean(a, cx, cy), cell_mean(b, cx, cy), kCellSlack) ? 0 : 1;
    return differing;
}

void write_for_review(const Shot& s, const fs::path& path)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(s.px.size() * 3);
    for (const uint32_t p : s.px)
        rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    EXPECT_NE(stbi_write_png(path.c_str(), s.w, s.h, 3, rgb.data(), s.w * 3), 0) << path;
}

uint64_t frame_count(const fs::path& dir)
{
    const json hb = json::parse(corvane_test::TempFolder::read(dir / "psx_freeze_heartbeat.json"), nullptr, false);
    return hb.is_object() ? hb.value("frame_count", uint64_t(0)) : 0;
}

bool wait_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready)
{
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return false;
}

}  // namespace

TEST(DemoMenusInAWindow, EveryPresenterDrawsBothMenusAlikeOverTheWholeWindow)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    corvane_test::X11Keys keys;
    ASSERT_TRUE(keys.connected()) << "no X display";
    std::map<std::string, std::map<std::string, Shot>> shots;  // menu, presenter
    for (const char* renderer : kRenderers) {
        SCOPED_TRACE(renderer);
        corvane_test::TempFolder folder("corvane_menus");
        const fs::path dir = folder.path();
        demo_product::lay_out(dir, CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        demo_product::Run run(dir, {"--no-launcher", "--renderer", renderer}, {{"SDL_AUDIODRIVER", "dummy"}});
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        ASSERT_TRUE(wait_until(deadline, [&] { return frame_count(dir) >= kFramesBeforeMenus; })) << run.err();
        Window window = 0;
        ASSERT_TRUE(wait_until(deadline, [&] { return (window = keys.window_of(run.pid())) != 0; })) << "no window";
        for (const Menu& menu : kMenus) {
            SCOPED_TRACE(menu.name);
            // Held until the menu shows, as a player's press lasts longer than a frame; a second
            // press closes it.
            keys.press(window, menu.key);
            Shot shot;
            const bool shown = wait_until(std::min(deadline, std::chrono::steady_clock::now() + kShowLimit), [&] {
                return corvane_test::x_window_pixels(keys.display(), window, &shot.px, &shot.w, &shot.h) &&
                       menu_at_every_edge(shot, menu) && draws_something(shot, menu);
            });
            keys.release(window, menu.key);
            if (!shot.px.empty())
                write_for_review(shot, fs::path(CORVANE_REVIEW_DIR) /
                                           (std::string("menu_") + menu.name + "_" + renderer + ".png"));
            EXPECT_TRUE(shown) << "the menu never covered the window (" << shot.w << "x" << shot.h << ")";
            shots[menu.name][renderer] = shot;
            const uint64_t paused_at = frame_count(dir);
            keys.press(window, menu.key);
            keys.release(window, menu.key);
            ASSERT_TRUE(wait_until(deadline, [&] { return frame_count(dir) > paused_at; })) << "the menu did not close";
        }
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(std::chrono::minutes(1)), 0) << run.err();
    }
    for (const Menu& menu : kMenus) {
        const Shot& software = shots[menu.name]["software"];
        for (const char* renderer : kRenderers) {
            const Shot& other = shots[menu.name][renderer];
            ASSERT_EQ(other.w, software.w) << menu.name << " " << renderer;
            ASSERT_EQ(other.h, software.h) << menu.name << " " << renderer;
            EXPECT_EQ(differing_cells(other, software), 0) << menu.name << ": " << renderer << " against software";
        }
    }
}
