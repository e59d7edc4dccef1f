// Presentation and the swapchain on a real window: resizes rebuild the swapchain, every entry
// point presents, the frame records reach the JSON dump, and native-wide targets keep their rules.
#include <SDL.h>
#include <SDL_vulkan.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/vulkan/vk_choice.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "tests/support/sdl_window_pixels.h"
#include "vk_window_fixture.h"

namespace {

void pump_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

int count_records(const std::string& json)
{
    int n = 0;
    for (size_t at = json.find("{\"f\":"); at != std::string::npos; at = json.find("{\"f\":", at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(VkWindow, ResizingTheWindowRebuildsTheSwapchainToTheNewSize)
{
    for (const auto& size : {std::pair{800, 600}, std::pair{333, 517}, std::pair{640, 480}}) {
        SDL_SetWindowSize(window, size.first, size.second);
        for (int i = 0; i < 8; ++i) {
            pump_events();
            EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
            SDL_Delay(5);
        }
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        EXPECT_EQ(int(s_sc_extent.width), w) << size.first;
        EXPECT_EQ(int(s_sc_extent.height), h) << size.second;
        EXPECT_TRUE(s_swapchain != VK_NULL_HANDLE);
        EXPECT_FALSE(s_sc_images.empty());
    }
}

TEST_F(VkWindow, EveryPresentEntryPointPresentsAndFilesARecord)
{
    char json[48 * 1024];
    vk_perf_json(json, sizeof json, 1000);
    const int before = count_records(json);
    std::vector<uint32_t> image(320 * 224, 0xFF336699u);
    vk_renderer_present_vram(0, 0, 320, 240, 1, 1);
    vk_renderer_present_vram(960, 400, 320, 240, 0, 1);  // past both VRAM edges: clipped, not wrapped
    vk_renderer_present_cpu(image.data(), 320, 224, 0, 1);
    vk_renderer_present_cpu(nullptr, 0, 0, 0, 1);  // nothing to show: a black frame
    vk_renderer_present_blank();
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);  // no native-wide target
    const int len = vk_perf_json(json, sizeof json, 1000);
    EXPECT_EQ(int(std::string(json).size()), len);
    EXPECT_EQ(std::min(count_records(json), 256), std::min(before + 5, 256));
    EXPECT_EQ(json[0], '[');
    EXPECT_EQ(json[len - 1], ']');
}

TEST_F(VkWindow, PerfJsonKeepsTheNewest256Records)
{
    for (int i = 0; i < 300; ++i)
        vk_renderer_present_blank();
    static char json[256 * 1024];
    vk_perf_json(json, sizeof json, 1000);
    const std::string text(json);
    EXPECT_EQ(count_records(text), 256);
    const std::string keys[] = {"\"f\":",        "\"qpc\":",   "\"wait_us\":", "\"acquire_us\":", "\"present_us\":",
                                "\"alloc\":",    "\"alloc_kb\":", "\"oneshot\":", "\"submit\":",  "\"sync\":",
                                "\"pack\":",     "\"blit\":",  "\"upload\":",  "\"copy\":",       "\"geo\":",
                                "\"tex\":",      "\"wide\":",  "\"wclr\":"};
    size_t at = 0;
    for (const std::string& k : keys) {
        const size_t next = text.find(k, at);
        ASSERT_NE(next, std::string::npos) << k;
        at = next;
    }
    // A small buffer stops adding records before it would overflow.
    char small[600];
    const int n = vk_perf_json(small, sizeof small, 60);
    EXPECT_LT(n, int(sizeof small));
    EXPECT_EQ(small[n - 1], ']');
    const int three = vk_perf_json(json, sizeof json, 3);
    EXPECT_EQ(three, int(std::string(json).size()));
    EXPECT_EQ(count_records(json), 3);
}

// A textured primitive packs drawn VRAM into the raw mirror only when the drawing reached what it
// reads: a sprite that ends where the next sprite's page begins leaves that page alone.
TEST_F(VkWindow, DrawingThatEndsWhereATexturePageBeginsPacksNothing)
{
    const auto packs_for_first_width = [](int w) {
        run_stream(GR_VULKAN, {});
        const uint32_t before = s_perf_cur.pack;
        for (uint32_t word : {0xE1000000u | page(1, 0, 0, 2), 0x65000000u, xy(48, 0), uv(0, 0), wh(w, 16), 0x65000000u,
                              xy(32, 300), uv(0, 0), wh(16, 16)})
            gpu_write_gp0(word);
        return s_perf_cur.pack - before;
    };
    EXPECT_EQ(packs_for_first_width(16), 0u) << "columns 48 .. 63 are drawn; the page starts at 64";
    EXPECT_GT(packs_for_first_width(17), 0u) << "column 64 is drawn, and the page is read after it";
}

// A texel with bit 15 leaves the mask bit under it even in an opaque sprite, so mask-checked drawing
// keeps those pixels; that holds when the GPU drew the bit into the colour table after the CPU
// wrote it, and a table without the bit leaves nothing protected.
TEST_F(VkWindow, TexelsWithBit15ProtectTheirPixelsFromMaskCheckedDrawing)
{
    const auto sprite_then_checked_rect = [](uint16_t table_entry, bool draw_bit_into_table) {
        Gp0Stream s;
        s.upload(640, 0, 4, 16, std::vector<uint16_t>(64, 0x1111)).upload(0, 480, 16, 1,
                                                                           std::vector<uint16_t>(16, table_entry));
        if (draw_bit_into_table)
            s({0xE6000001u})({0x60000000u | 0x0000F8, xy(0, 480), wh(16, 1)})({0xE6000000u});
        s({0xE1000000u | page(10, 0, 0, 0)})({0x65000000u, xy(100, 100), uv(0, 0, clut(0, 480)), wh(16, 16)})
        ({0xE6000002u})({0x60000000u | 0x00F800, xy(96, 96), wh(24, 24)});
        const std::vector<uint16_t> vram = run_stream(GR_VULKAN, s.words);
        return vram[size_t(108) * 1024 + 108];
    };
    EXPECT_EQ(sprite_then_checked_rect(0x001F, true), 0x801F) << "the table's bit 15 was drawn by the GPU";
    EXPECT_EQ(sprite_then_checked_rect(0x801F, false), 0x801F);
    EXPECT_EQ(sprite_then_checked_rect(0x001F, false), 0x03E0) << "no texel has bit 15: the rect draws over";
}

TEST_F(VkWindow, NativeWideTargetsDrawShiftedClearAndReadOut)
{
    run_stream(GR_VULKAN, {});
    gr_wide_configure(480, 80);
    EXPECT_EQ(gr_wide_set_target(0), 0);
    // A rectangle over the whole content span is drawn across the whole target, margins included.
    gpu_write_gp0(0x60000000u | 0x0000F8);
    gpu_write_gp0(xy(0, 10));
    gpu_write_gp0(wh(320, 4));
    // A narrower one lands shifted by the margin.
    gpu_write_gp0(0x60000000u | 0xF80000);
    gpu_write_gp0(xy(0, 20));
    gpu_write_gp0(wh(8, 2));
    std::vector<uint32_t> out(480 * 32);
    EXPECT_EQ(gr_render_wide_display(out.data(), 480 * 4, 0, 0, 32), 480 * 32);
    EXPECT_EQ(out[10 * 480 + 0], 0xFFF80000u) << "left margin of the full-width rectangle";
    EXPECT_EQ(out[10 * 480 + 479], 0xFFF80000u) << "right margin of the full-width rectangle";
    EXPECT_EQ(out[20 * 480 + 80], 0xFF0000F8u) << "frame buffer column 0 sits at the margin";
    EXPECT_EQ(out[20 * 480 + 79], 0xFF000000u);
    // Margin clears touch the margins only; the same width and margin again keep the target.
    gr_wide_clear_margins(0, 0, 32, 0x7C00, 3);
    gr_wide_configure(480, 80);
    EXPECT_EQ(gr_render_wide_display(out.data(), 480 * 4, 0, 0, 32), 480 * 32);
    EXPECT_EQ(out[10 * 480 + 0], 0xFF0000F8u);
    EXPECT_EQ(out[10 * 480 + 479], 0xFF0000F8u);
    EXPECT_EQ(out[10 * 480 + 200], 0xFFF80000u);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
    // Four keys get targets, a fifth gets none; a new width frees them all.
    for (int key = 320; key <= 640; key += 320)
        EXPECT_GE(gr_wide_set_target(key), 0);
    EXPECT_GE(gr_wide_set_target(960), 0);
    EXPECT_EQ(gr_wide_set_target(100), -1);
    EXPECT_EQ(gr_render_wide_display(out.data(), 480 * 4, 100, 0, 32), 0);
    gr_wide_configure(448, 64);
    EXPECT_EQ(gr_render_wide_display(out.data(), 480 * 4, 0, 0, 32), 0);
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
}

TEST_F(VkWindow, CpuWritesSurviveDisplayDepthChangesAndReadBacks)
{
    run_stream(GR_VULKAN, {});
    // A pixel queued while the display shows 15-bit colour, then the display turns 24-bit.
    const uint32_t queued[] = {0xA0000000u, xy(100, 300), wh(2, 1), 0x12345678u};
    for (uint32_t w : queued)
        gpu_write_gp0(w);
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit
    ASSERT_NE(gpu_display_is_depth24(), 0);
    // A movie frame over the displayed area goes to the CPU copy only.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(wh(480, 240));
    for (int i = 0; i < 480 * 240 / 2; ++i)
        gpu_write_gp0(0x11112222u);
    // The GPU draws elsewhere, so the next read takes VRAM back from the GPU.
    gpu_write_gp0(0x60000000u | 0x0000F8);
    gpu_write_gp0(xy(600, 300));
    gpu_write_gp0(wh(4, 4));
    EXPECT_EQ(gr_vram_read(100, 300), 0x5678);
    EXPECT_EQ(gr_vram_read(101, 300), 0x1234);
    EXPECT_EQ(gr_vram_read(10, 10), 0x2222);
    EXPECT_EQ(gr_vram_read(601, 301), 0x001F);
    gpu_write_gp1(0x08000000u);  // back to 15-bit: the frame reaches the GPU copy too
    gpu_write_gp0(0x60000000u | 0x00F800);
    gpu_write_gp0(xy(700, 300));
    gpu_write_gp0(wh(4, 4));
    EXPECT_EQ(gr_vram_read(12, 11), 0x2222);
    EXPECT_EQ(gr_vram_read(100, 300), 0x5678);
}

// Without staging memory an upload cannot take place: its rectangles stay queued, a read-back
// waits rather than replace the CPU copy's newer pixels with older GPU ones, and the next attempt
// with memory uploads them.
TEST_F(VkWindow, CpuWritesWithoutStagingMemoryStayQueuedAndAreNotLost)
{
    run_stream(GR_VULKAN, {});
    gpu_write_gp0(0x60000000u | 0x0000F8);  // drawn on the GPU: the next read takes VRAM back
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(wh(4, 4));
    for (uint32_t w : {0xA0000000u, xy(500, 300), wh(2, 1), 0x43211234u})
        gpu_write_gp0(w);

    const uint32_t types = s_memprops.memoryTypeCount;
    bool in_use[VK_STAGING_ENTRIES];
    for (int i = 0; i < VK_STAGING_ENTRIES; ++i) {
        in_use[i] = s_staging_cache[i].in_use;
        s_staging_cache[i].in_use = true;
    }
    s_memprops.memoryTypeCount = 0;  // no new buffer can be made, and every cached one is taken
    EXPECT_EQ(gr_vram_read(500, 300), 0x1234);
    EXPECT_EQ(gr_vram_read(501, 300), 0x4321);
    EXPECT_GT(s_up_list.n, 0);
    s_memprops.memoryTypeCount = types;
    for (int i = 0; i < VK_STAGING_ENTRIES; ++i)
        s_staging_cache[i].in_use = in_use[i];

    EXPECT_EQ(gr_vram_read(500, 300), 0x1234);
    EXPECT_EQ(s_up_list.n, 0);
    EXPECT_EQ(gr_vram_read(1, 1), 0x001F);
    // The GPU copy now holds the pixels too: a copy on the GPU carries them.
    for (uint32_t w : {0x80000000u, xy(500, 300), xy(600, 300), wh(2, 1)})
        gpu_write_gp0(w);
    EXPECT_EQ(gr_vram_read(600, 300), 0x1234);
    EXPECT_EQ(gr_vram_read(601, 300), 0x4321);
}

// A read right after a draw sees it, also when the draw is still queued after an earlier read-back.
TEST_F(VkWindow, ReadsSeeDrawsStillQueuedInTheBatch)
{
    run_stream(GR_VULKAN, {});
    const uint32_t first[] = {0x60000000u | 0x0000F8, xy(10, 10), wh(2, 2)};
    const uint32_t second[] = {0x60000000u | 0x00F800, xy(20, 10), wh(2, 2)};
    for (uint32_t w : first)
        gpu_write_gp0(w);
    EXPECT_EQ(gr_vram_read(10, 10), 0x001F);
    for (uint32_t w : second)
        gpu_write_gp0(w);
    EXPECT_EQ(gr_vram_read(20, 10), 0x03E0);
    std::vector<uint32_t> scan(4 * 2);
    EXPECT_GT(gr_render_display(scan.data(), 4 * 4, 18, 10, 4, 2), 0);
    EXPECT_EQ(scan[2], 0xFF00FF00u);
}

// A context that cannot be finished leaves nothing behind (instance included), a shutdown without
// a device is harmless, and a later start on a real window works.
TEST_F(VkWindow, FailedStartLeavesNothingAndALaterStartWorks)
{
    vk_renderer_shutdown();
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);  // instance made, surface refused
    EXPECT_TRUE(s_instance == VK_NULL_HANDLE);
    EXPECT_TRUE(s_surface == VK_NULL_HANDLE);
    EXPECT_TRUE(s_dev == VK_NULL_HANDLE);
    EXPECT_FALSE(s_ctx_ok);
    vk_renderer_shutdown();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 0);
    ASSERT_EQ(vk_renderer_init_context(window), 1);
    const std::vector<uint16_t> vram = run_stream(GR_VULKAN, {0x60000000u | 0x0000F8, xy(3, 3), wh(1, 1)});
    EXPECT_EQ(vram[3 * 1024 + 3], 0x001F);
}

namespace {

std::vector<uint32_t> g_overlay(800 * 900, 0xFF20C040u);
int g_done = 0;
int message(const uint32_t** p, int* w, int* h)
{
    *p = g_overlay.data();
    *w = 120;
    *h = 12;
    return 1;
}
int volume(const uint32_t** p, int* w, int* h)
{
    *p = g_overlay.data();
    *w = 32;
    *h = 240;
    return 1;
}
// Taller than the window and fully slid in: it starts above the window's top.
int rewind_strip(const uint32_t** p, int* w, int* h)
{
    *p = g_overlay.data();
    *w = 800;
    *h = 900;
    return 1;
}
float slide() { return 1.0f; }
int menu(const uint32_t** p, int* w, int* h)
{
    *p = g_overlay.data();
    *w = 640;
    *h = 480;
    return 1;
}
int absent(const uint32_t** p, int* w, int* h)
{
    *p = nullptr;
    *w = *h = 0;
    return 1;
}
int done()
{
    ++g_done;
    return 0;
}

}  // namespace

// Overlays larger than the window, or starting above it, are cut to the window (the validation
// layer checks every copy); a source without pixels counts as none; every present says it is done.
TEST_F(VkWindow, OverlaysAreCutToTheWindowAndEveryPresentReportsDone)
{
    vk_renderer_set_overlay_sources(VkOverlaySources{message, volume, rewind_strip, slide, menu, done});
    g_done = 0;
    for (int i = 0; i < 4; ++i)
        vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    vk_renderer_present_blank();
    EXPECT_EQ(g_done, 5);
    vk_renderer_set_overlay_sources(VkOverlaySources{absent, nullptr, nullptr, nullptr, absent, done});
    vk_renderer_present_blank();
    EXPECT_EQ(g_done, 6);
    vk_renderer_set_overlay_sources(VkOverlaySources{});
}

namespace {

// A 640 x 480 menu picture: its left half in one colour, its right half in another.
constexpr uint32_t kMenuLeft = 0x2040C0u, kMenuRight = 0xC08020u;
std::vector<uint32_t> g_menu_picture = [] {
    std::vector<uint32_t> p(640 * 480);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = 0xFF000000u | (i % 640 < 320 ? kMenuLeft : kMenuRight);
    return p;
}();
int menu_picture(const uint32_t** p, int* w, int* h)
{
    *p = g_menu_picture.data();
    *w = 640;
    *h = 480;
    return 1;
}

}  // namespace

// The savestate and settings menus cover the whole window, as the other presenters draw them: in a
// 960 x 720 window the picture's halves reach its corners.
TEST_F(VkWindow, TheMenuCoversTheWholeWindow)
{
    constexpr int kW = 960, kH = 720;
    SDL_SetWindowPosition(window, 0, 0);  // all of it on the screen, where the X server can read it
    SDL_SetWindowSize(window, kW, kH);
    pump_events();
    vk_renderer_set_overlay_sources(VkOverlaySources{nullptr, nullptr, nullptr, nullptr, menu_picture, nullptr});
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {{4, 4, kMenuLeft},           {4, kH - 5, kMenuLeft},          {kW - 5, 4, kMenuRight},
                  {kW - 5, kH - 5, kMenuRight}, {kW / 2 - 8, kH / 2, kMenuLeft}, {kW / 2 + 8, kH / 2, kMenuRight}};
    bool shown = false;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // The X server shows a present some time after it was queued: look again until it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
        pump_events();
        ASSERT_TRUE(corvane_test::x_window_pixels(window, &px, &w, &h));
        shown = w == kW && h == kH;
        for (const auto& p : probes)
            shown = shown && px[size_t(p.y) * size_t(w) + size_t(p.x)] == p.colour;
    }
    vk_renderer_set_overlay_sources(VkOverlaySources{});
    ASSERT_EQ(w, kW);
    for (const auto& p : probes)
        EXPECT_EQ(px[size_t(p.y) * size_t(w) + size_t(p.x)], p.colour) << p.x << "," << p.y;
    SDL_SetWindowSize(window, 640, 480);
    pump_events();
    vk_renderer_present_blank();
}

namespace {

// True when every channel of the two 0xRRGGBB colours differs by at most `tolerance`.
bool near_colour(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Presents until the X server shows what `expected` says of every pixel (0xRRGGBB, each channel
// within `tolerance`) in a window of w x h, or 20 s have passed; returns the pixels that differ at
// the last look.
int differing_pixels(SDL_Window* window, int w, int h, const std::function<void()>& present,
                     const std::function<uint32_t(int, int)>& expected, int tolerance = 0)
{
    SDL_SetWindowPosition(window, 0, 0);  // all of it on the screen, where the X server can read it
    SDL_SetWindowSize(window, w, h);
    pump_events();
    std::vector<uint32_t> px;
    int differing = -1;
    // The X server shows a present some time after it was queued: look again until it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (differing != 0 && std::chrono::steady_clock::now() < deadline) {
        present();
        pump_events();
        int shown_w = 0, shown_h = 0;
        if (!corvane_test::x_window_pixels(window, &px, &shown_w, &shown_h) || shown_w != w || shown_h != h)
            continue;
        differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += !near_colour(px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu, expected(x, y), tolerance);
    }
    return differing;
}

// The source pixel under the centre of window pixel (x, y) of a picture of w x h in the box, or -1
// outside the box.
int64_t nearest_in_box(const VkcBox& b, int w, int h, int x, int y)
{
    if (x < b.x || x >= b.x + b.w || y < b.y || y >= b.y + b.h)
        return -1;
    const int64_t sx = (int64_t(2 * (x - b.x) + 1) * w) / (2 * b.w);
    const int64_t sy = (int64_t(2 * (y - b.y) + 1) * h) / (2 * b.h);
    return sy * w + sx;
}

}  // namespace

// The displayed area, and a picture made on the CPU, reach the window scaled by nearest neighbour
// at the window pixels' centres, in their box with black beside it: whole and fractional scales,
// a window wider than 4:3, and a picture of fewer than 240 rows.
TEST_F(VkWindow, TheWindowShowsThePictureScaledByNearestNeighbour)
{
    constexpr int kAreaX = 64, kAreaY = 16, kAreaW = 320, kAreaH = 240;
    std::vector<uint16_t> area(size_t(kAreaW) * kAreaH);
    for (int y = 0; y < kAreaH; ++y)
        for (int x = 0; x < kAreaW; ++x)
            area[size_t(y) * kAreaW + size_t(x)] =
                uint16_t(((x * 5) & 31) | ((y * 3) & 31) << 5 | ((x + y) & 31) << 10);
    gr_vram_transfer_in(kAreaX, kAreaY, kAreaW, kAreaH, area.data());
    // The X server's 0xRRGGBB of a VRAM pixel: each 5-bit channel c as c << 3.
    const auto vram_shown = [&](int64_t i) {
        const uint16_t p = area[size_t(i)];
        return uint32_t(p & 31) << 19 | uint32_t((p >> 5) & 31) << 11 | uint32_t((p >> 10) & 31) << 3;
    };
    std::vector<uint32_t> image(320 * 240);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = 0xFF000000u | uint32_t(i * 0x9E3779u & 0xFFFFFFu);
    const struct {
        const char* what;
        int win_w, win_h, image_h;  // image_h 0: the VRAM area
        VkcBox box;
    } cases[] = {
        {"VRAM at three times", 960, 720, 0, {0, 0, 960, 720}},
        {"VRAM at 2.2 times", 704, 528, 0, {0, 0, 704, 528}},
        {"VRAM in a wide window", 1280, 720, 0, {160, 0, 960, 720}},
        {"a CPU picture at three times", 960, 720, 240, {0, 0, 960, 720}},
        {"a CPU picture of 224 rows", 960, 720, 224, {0, 24, 960, 672}},
    };
    for (const auto& c : cases) {
        const auto present = [&] {
            if (c.image_h == 0)
                vk_renderer_present_vram(kAreaX, kAreaY, kAreaW, kAreaH, 0, 1);
            else
                vk_renderer_present_cpu(image.data(), 320, c.image_h, 0, 1);
        };
        const auto expected = [&](int x, int y) {
            const int64_t i = nearest_in_box(c.box, kAreaW, c.image_h == 0 ? kAreaH : c.image_h, x, y);
            return i < 0 ? 0u : c.image_h == 0 ? vram_shown(i) : image[size_t(i)] & 0xFFFFFFu;
        };
        EXPECT_EQ(differing_pixels(window, c.win_w, c.win_h, present, expected), 0) << c.what;
    }
    SDL_SetWindowSize(window, 640, 480);
    pump_events();
    vk_renderer_present_blank();
}

namespace {

// The value of one 8-bit channel (at `shift`) of the bilinear mix of the four texels around
// (u, v), in texels with their centres at half-integers, clamped to the image's edge.
double bilinear_channel(const std::function<uint32_t(int, int)>& texel, int img_w, int img_h, double u, double v,
                        int shift)
{
    const double fu = u - 0.5, fv = v - 0.5;
    const int x0 = int(std::floor(fu)), y0 = int(std::floor(fv));
    const double ax = fu - x0, ay = fv - y0;
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, img_w - 1);
        y = std::clamp(y, 0, img_h - 1);
        return double((texel(x, y) >> shift) & 0xFF);
    };
    const double top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
    const double bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

}  // namespace

// With smoothing on, the displayed area reaches the window as the bilinear mix at each window
// pixel's centre of the VRAM texels around it (the pixels beside the area take part at its edges,
// VRAM's own edge repeats), in its box with black beside it. A device filters with weights of
// limited precision: a channel may be off by a little.
TEST_F(VkWindow, TheWindowShowsThePictureFilteredLinearlyWhenSmooth)
{
    constexpr int kFilterTolerance = 2;
    // The area and a border of one pixel around it; a second area ends at VRAM's far corner.
    constexpr int kPicX = 63, kPicY = 15, kPicW = 322, kPicH = 242;
    std::vector<uint16_t> picture(size_t(kPicW) * kPicH);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x)
            picture[size_t(y) * kPicW + size_t(x)] =
                uint16_t(((x * 7) & 31) | ((y * 11) & 31) << 5 | ((x * 3 + y * 5) & 31) << 10);
    gr_vram_transfer_in(kPicX, kPicY, kPicW, kPicH, picture.data());
    std::vector<uint16_t> corner(size_t(kPicW) * kPicH);
    for (size_t i = 0; i < corner.size(); ++i)
        corner[i] = uint16_t((i * 0x2345u) & 0x7FFF);
    constexpr int kCornerX = 1024 - kPicW, kCornerY = 512 - kPicH;
    gr_vram_transfer_in(kCornerX, kCornerY, kPicW, kPicH, corner.data());
    // The X server's 0xRRGGBB of a VRAM pixel: each 5-bit channel c as c << 3.
    const auto shown = [](uint16_t p) {
        return uint32_t(p & 31) << 19 | uint32_t((p >> 5) & 31) << 11 | uint32_t((p >> 10) & 31) << 3;
    };
    const auto vram_texel = [&](int x, int y) -> uint32_t {
        if (x >= kPicX && x < kPicX + kPicW && y >= kPicY && y < kPicY + kPicH)
            return shown(picture[size_t(y - kPicY) * kPicW + size_t(x - kPicX)]);
        if (x >= kCornerX && y >= kCornerY)
            return shown(corner[size_t(y - kCornerY) * kPicW + size_t(x - kCornerX)]);
        ADD_FAILURE() << "texel " << x << "," << y << " is not known";
        return 0;
    };
    const struct {
        const char* what;
        int area_x, area_y, win_w, win_h;
        VkcBox box;
    } cases[] = {
        {"three times", kPicX + 1, kPicY + 1, 960, 720, {0, 0, 960, 720}},
        {"2.2 times", kPicX + 1, kPicY + 1, 704, 528, {0, 0, 704, 528}},
        {"a wide window", kPicX + 1, kPicY + 1, 1280, 720, {160, 0, 960, 720}},
        {"at VRAM's far corner", 1024 - 320, 512 - 240, 960, 720, {0, 0, 960, 720}},
    };
    for (const auto& c : cases) {
        const auto expected = [&](int x, int y) {
            const VkcBox& b = c.box;
            if (x < b.x || x >= b.x + b.w || y < b.y || y >= b.y + b.h)
                return 0u;
            const double u = c.area_x + (x - b.x + 0.5) * 320.0 / b.w;
            const double v = c.area_y + (y - b.y + 0.5) * 240.0 / b.h;
            uint32_t colour = 0;
            for (int shift = 0; shift < 24; shift += 8)
                colour |= uint32_t(std::lround(bilinear_channel(vram_texel, 1024, 512, u, v, shift))) << shift;
            return colour;
        };
        const auto present = [&] { vk_renderer_present_vram(c.area_x, c.area_y, 320, 240, 1, 1); };
        EXPECT_EQ(differing_pixels(window, c.win_w, c.win_h, present, expected, kFilterTolerance), 0) << c.what;
    }
    SDL_SetWindowSize(window, 640, 480);
    pump_events();
    vk_renderer_present_blank();
}

// A swapchain that is gone (a rebuild that failed) is made again at the next present.
TEST_F(VkWindow, APresentWithoutASwapchainRebuildsIt)
{
    p_vkDeviceWaitIdle(s_dev);
    destroy_swapchain();
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    EXPECT_TRUE(s_swapchain != VK_NULL_HANDLE);
    vk_renderer_present_blank();
}
