// The software presenter in a real window (run under Xvfb): letterboxed geometry read back from
// the window, wide frames at scale 4, and the Fullscreen hotkey.
#include <SDL.h>

#include <vector>

#include "host/frame_skip.h"
#include "host/frontend_hooks.h"
#include "host/host_diag.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/menus/keel_runtime_ui.h"
#include "host/menus/runtime_settings_menu.h"
#include "host/present.h"
#include "host/present_cadence.h"
#include "host/sw_present.h"
#include "host/vblank.h"
#include "host/vblank_events.h"
#include "host/window_size.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_settings.h"
#include "runtime/widescreen/ws_viewport.h"
#include "tests/host/host_fixture.h"

namespace {

// Every test gets a fresh 853 x 480 window showing a 16:9 view. SetUp makes no renderer:
// sdl_renderer and sdl_texture appear once something is presented or the software GPU is forced,
// and read_pixel needs the renderer.
struct WindowTest : HostTest {
    void SetUp() override
    {
        HostTest::SetUp();
        // The software renderer keeps the presented picture readable.
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
        // A failed ASSERT leaves SetUp early, but TearDown still runs, which is why it checks the
        // window for null.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        HostSettings& hs = host_settings_edit();
        hs.window = SDL_CreateWindow("corvane test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kViewW,
                                     kViewH, 0);
        ASSERT_NE(hs.window, nullptr) << SDL_GetError();
        hs.video_aspect_num = 16;
        hs.video_aspect_den = 9;
    }
    void TearDown() override
    {
        // The renderer and texture belong to the window, so they go first, then the window, and
        // SDL itself last.
        sw_present_shutdown();
        HostSettings& hs = host_settings_edit();
        if (hs.window != nullptr)
            SDL_DestroyWindow(hs.window);
        hs.window = nullptr;
        SDL_Quit();
        // The wide-frame test engages widescreen and leaves it to this line to switch it off.
        ws_set_engaged(false);
        HostTest::TearDown();
    }

    // Reads a single pixel back from the renderer, with a pitch of 4 bytes; masking off alpha
    // makes black compare equal to 0.
    static uint32_t read_pixel(int x, int y)
    {
        uint32_t p = 0;
        const SDL_Rect r{x, y, 1, 1};
        SDL_RenderReadPixels(sdl_renderer, &r, SDL_PIXELFORMAT_ARGB8888, &p, 4);
        return p & 0xFFFFFFu;
    }

    static constexpr int kViewW = 853;
    static constexpr int kViewH = 480;
};

TEST_F(WindowTest, A256x224FrameOnA169ViewIsPillarboxedAndCentred)
{
    // The 224 lines are doubled to 448, and the picture is 640 wide. Centring gives x = (853 -
    // 640) / 2 = 106, rounded down, and y = (480 - 448) / 2 = 16.
    show_display_256x224(0x7FFF);
    ASSERT_EQ(present_displayed_frame(), 1);
    EXPECT_EQ(host_settings().logical_w, kViewW);
    platform::SdlRect src{}, dst{};
    ASSERT_TRUE(sw_present_hold_rects(&src, &dst));
    EXPECT_EQ(src.w, 256);
    EXPECT_EQ(src.h, 224);
    EXPECT_EQ(dst.x, 106);
    EXPECT_EQ(dst.y, 16);
    EXPECT_EQ(dst.w, 640);
    EXPECT_EQ(dst.h, 448);
    // Read back: the picture inside the rectangle, black around it.
    EXPECT_NE(read_pixel(106, 16), 0u);
    EXPECT_NE(read_pixel(106 + 639, 16 + 447), 0u);
    EXPECT_EQ(read_pixel(105, 240), 0u);
    EXPECT_EQ(read_pixel(106 + 640, 240), 0u);
    EXPECT_EQ(read_pixel(400, 15), 0u);
    EXPECT_EQ(read_pixel(400, 16 + 448), 0u);
}

TEST_F(WindowTest, A24BitFrameIsShownWithItsRightEdgeBlack)
{
    show_display_256x224(0x7FFF);
    gpu_write_gp1(0x08000010);  // 24-bit colour
    ASSERT_EQ(present_displayed_frame(), 1);
    platform::SdlRect src{}, dst{};
    ASSERT_TRUE(sw_present_hold_rects(&src, &dst));
    EXPECT_EQ(src.w, 256);
    EXPECT_EQ(dst.w, 640);
    // 256 columns over 640 pixels: the last 8 columns cover the last 20 pixels.
    EXPECT_NE(read_pixel(dst.x + 10, 240), 0u);
    // Each column is 640 / 256 = 2.5 pixels wide, so 635 pixels into the picture is column 254,
    // one of the last 8.
    EXPECT_EQ(read_pixel(dst.x + dst.w - 5, 240), 0u);
}

TEST_F(WindowTest, FrameBlendShowsTheMeanOfTwoFrames)
{
    setenv("PSX_FRAME_BLEND", "1", 1);
    // The reload makes the presenter pick up the changed environment, here and again once the
    // variable is removed, so that later tests do not blend.
    present_reload_switches();
    show_display_256x224(0x0000);
    present_displayed_frame();
    EXPECT_EQ(read_pixel(300, 240), 0u);
    show_display_256x224(0x7FFF);
    present_displayed_frame();
    const uint32_t mean = read_pixel(300, 240);
    // The same white frame again: both halves of the blend are now white, which gives the undimmed
    // value to compare with.
    present_displayed_frame();
    const uint32_t white = read_pixel(300, 240);
    unsetenv("PSX_FRAME_BLEND");
    present_reload_switches();
    // Halves all three channels at once. The mask drops the low bit that the shift carries into
    // the channel below: 0xFFFFFF shifts to 0x7FFFFF and masks to 0x7F7F7F.
    EXPECT_EQ(mean, (white >> 1) & 0x7F7F7Fu);
    EXPECT_NE(mean, 0u);
}

TEST_F(WindowTest, TheAdaptiveAspectFollowsTheWindowUpToItsMaximum)
{
    host_settings_edit().ws_adaptive_view = true;
    struct Row {
        int w, h, num, den;
    };
    // 600 x 480 is narrower than 4:3 and is held at 4:3; 1000 x 480 is wider than 16:9 and is held
    // there. 853 x 480 lies just under 16:9 and is taken as it is.
    for (const Row& r : {Row{600, 480, 4, 3}, Row{853, 480, 853, 480}, Row{1000, 480, 16, 9}, Row{640, 480, 4, 3}}) {
        SDL_SetWindowSize(host_settings().window, r.w, r.h);
        adaptive_display_aspect_tick();
        EXPECT_EQ(host_settings().video_aspect_num, r.num) << r.w;
        EXPECT_EQ(host_settings().video_aspect_den, r.den) << r.w;
    }
    host_settings_edit().ws_adaptive_view = false;
}

TEST_F(WindowTest, ADisabledDisplayIsPresentedBlackOncePerStretch)
{
    show_display_256x224(0x7FFF);
    present_displayed_frame();
    gpu_write_gp1(0x03000001);  // display off
    const uint64_t ring0 = present_ring_total();
    // Each call still returns 1 and adds a ring entry, so the ring counts repeated black presents
    // too.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(present_displayed_frame(), 1);
    EXPECT_EQ(present_ring_total() - ring0, 100u);
    EXPECT_TRUE(s_disabled_frame_presented);
    EXPECT_EQ(read_pixel(400, 240), 0u);
    psx_frontend_on_savestate_loaded();
    EXPECT_TRUE(s_force_present_after_load);
    present_displayed_frame();
    EXPECT_FALSE(s_force_present_after_load);
}

TEST_F(WindowTest, AWide480LineFrameAtScale4FitsThePresenter)
{
    host_settings_edit().video_scale = 4;
    gr_set_scale(4);
    // A 640 x 480 interlaced display in native widescreen at 16:9.
    gpu_write_gp1(0x08000000 | 0x27);
    gpu_write_gp1(0x06000000);
    // The range holds the first line in bits 0 to 9 and the end in bits 10 to 19: 0x10 to 0x10 +
    // 240 is 240 lines, which interlacing doubles to 480.
    gpu_write_gp1(0x07000000 | (0x10u + 240) << 10 | 0x10u);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ws_set_engaged(true);
    ws_set_game_config(0, 0);
    ws_set_game_native_wide(1);
    g_ws_projection_mode = 2;
    g_ws_projection_num = 16;
    g_ws_projection_den = 9;
    GPUDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.height, 480);
    ASSERT_TRUE(ws_native_wide_active());
    // The width has to reach 683 for the size check below, since 640 x 512 / 480 is about 682.7.
    const int present_width = info.width + ws_nw_extra();
    ASSERT_GT(present_width, 640);
    // More pixels than a buffer sized for 640 x 512 at scale 4 holds.
    ASSERT_GT(4 * present_width * 4 * 480, 640 * 512 * 16);
    // The ring total before the present is the sequence number its entry will get.
    const uint64_t seq = present_ring_total();
    EXPECT_EQ(present_displayed_frame(), 1);
    PresentRingEntry e{};
    ASSERT_EQ(present_ring_get(seq, &e), 1);
    EXPECT_EQ(int(e.sizes >> 32 & 0xFFFF), present_width);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.fallback, 0);
    // The frame went through at scale 4 and full width, far beyond a 640-wide buffer's rows.
    EXPECT_TRUE(sw_present_frame_fits(4 * present_width, 4 * 480));
    EXPECT_FALSE(sw_present_frame_fits(4 * kSwPresentMaxWidth + 1, 4 * 480));
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gr_set_scale(1);
}

TEST_F(WindowTest, TheThirdPresentSlowerThan250MsTurnsVsyncOff)
{
    show_display_256x224(0x7FFF);
    present_displayed_frame();  // the presenter exists
    // Zeroed after the first present, so the time spent creating the presenter does not count.
    g_present_slow_count = 0;
    g_present_vsync_disabled = 0;
    // Every clock read now moves on 300 ms, so each present takes that long.
    clock.read_step = 300 * corvane_test::FakeClock::kTicksPerMs;
    for (int i = 1; i <= 2; ++i) {
        present_displayed_frame();
        EXPECT_EQ(g_present_slow_count, i);
        EXPECT_EQ(g_present_vsync_disabled, 0);
    }
    present_displayed_frame();
    EXPECT_EQ(g_present_slow_count, 3);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    // Off for the rest of the run: later slow presents are not counted.
    present_displayed_frame();
    EXPECT_EQ(g_present_slow_count, 3);
    clock.read_step = corvane_test::FakeClock::kReadStep;
    // Left set, the flag would stop slow presents from being counted in later tests.
    g_present_vsync_disabled = 0;
}

TEST_F(WindowTest, ForcingTheSoftwareGpuGivesUpVulkanForTheSoftwarePresenter)
{
    host_settings_edit().vk_active = true;
    // Nothing has been presented in this test yet, so the renderer and texture found below were
    // made by this call.
    psx_frontend_netplay_force_sw_gpu();
    EXPECT_FALSE(host_settings().vk_active);
    EXPECT_EQ(netplay_presentation().sw_gpu_locked, 1);
    EXPECT_EQ(netplay_presentation().sim_native_scale, 1);
    EXPECT_NE(sdl_renderer, nullptr);
    EXPECT_NE(sdl_texture, nullptr);
    EXPECT_EQ(gr_backend(), 0);
    netplay_presentation_edit().sw_gpu_locked = 0;
    netplay_presentation_edit().sim_native_scale = 0;
}

TEST_F(WindowTest, TheBodyUnderBootTurboPresentsOneVblankInThirty)
{
    show_display_256x224(0x7FFF);
    host_settings_edit().frame_period_ms = 0;  // uncapped: no frame waits
    // Saved because the test replaces it with 0x1000 in the shared BIOS image, and put back once
    // the loop is done.
    const uint32_t shell_entry = psx_bios_image.shell_entry_phys;
    psx_bios_image.shell_entry_phys = 0x1000;
    psx_bios_hle_configure(0, 1);
    ASSERT_TRUE(psx_bios_hle_boot_turbo_active());
    const uint64_t ring0 = present_ring_total();
    int skipped = 0;
    for (int i = 0; i < 60; ++i) {
        const VblankBodyResult r = sdl_vblank_present_body();
        skipped += r.skip;
        EXPECT_EQ(r.netplay_frame, 0);
    }
    psx_bios_hle_configure(0, 0);
    psx_bios_image.shell_entry_phys = shell_entry;
    // One present in 30 makes 2 out of 60 vblanks, hence 58 skips; the turbo frame count includes
    // both kinds.
    EXPECT_EQ(skipped, 58);
    EXPECT_EQ(present_ring_total() - ring0, 2u);
    EXPECT_EQ(g_turbo_loads_frames, 60u);
}

TEST_F(WindowTest, AHeldFullscreenKeyTogglesOnce)
{
    const platform::SdlEvent press{platform::SdlEventKind::KeyDown, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false, 0};
    platform::SdlEvent repeat = press;
    repeat.repeat = true;
    host_handle_key_down(press);
    EXPECT_STREQ(host_osd_last_message(), "Fullscreen");
    // Emptying the message first means that an empty one after the loop proves the five repeats
    // did nothing.
    host_osd_reset();
    for (int i = 0; i < 5; ++i)
        host_handle_key_down(repeat);
    EXPECT_STREQ(host_osd_last_message(), "");
    host_handle_key_down(press);
    EXPECT_STREQ(host_osd_last_message(), "Windowed");
}

TEST_F(WindowTest, AWindowScaleStepStopsAtTheUsableArea)
{
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(host_settings().window);
    ASSERT_EQ(SDL_GetDisplayUsableBounds(display, &usable), 0) << SDL_GetError();
    host_settings_edit().video_aspect_num = 4;
    host_settings_edit().video_aspect_den = 3;
    // Passed straight to runtime_ui_set_value, without a menu, so the range of 0 to 0 does not
    // hold back steps 1 to 4.
    const KeelRuntimeUiItem scale{"display.window_scale", nullptr, "display.window_scale", nullptr,
                                  KEEL_RUNTIME_UI_RANGE, 0, 0, 0, nullptr, 0, nullptr};
    for (int step = 1; step <= 4; ++step) {
        ASSERT_EQ(runtime_ui_set_value(&g_runtime_ui_context, &scale, step), 1);
        int w = 0, h = 0;
        runtime_window_size_for_scale(step, 4, 3, &w, &h);
        // The expected size is the one wanted for the step, cut down to the usable area, so the
        // check holds on a screen of another size too.
        const WindowSize fit = choose_window_size(w, usable.w, usable.h, 4, 3);
        int shown_w = 0, shown_h = 0;
        SDL_GetWindowSize(host_settings().window, &shown_w, &shown_h);
        EXPECT_EQ(shown_w, fit.width) << "step " << step;
        EXPECT_EQ(shown_h, fit.height) << "step " << step;
        EXPECT_LE(shown_w, usable.w) << "step " << step;
        EXPECT_LE(shown_h, usable.h) << "step " << step;
        EXPECT_EQ(host_settings().video_win_w, shown_w) << "the width kept is the window's";
    }
}

}  // namespace
