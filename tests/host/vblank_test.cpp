// The per-vblank callback: the headless path, the post-load probe's lines and the hotkey table.
#include <SDL.h>

#include <string>

#include "host/audio_step.h"
#include "host/frontend_hooks.h"
#include "host/host_diag.h"
#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_settings.h"
#include "host/menus/host_menus.h"
#include "host/smooth_60.h"
#include "host/vblank.h"
#include "host/vblank_events.h"
#include "mods/mod_plugin_api.h"
#include "runtime/diag/debug_server.h"
#include "tests/host/host_fixture.h"

namespace {

using VblankTest = HostTest;

TEST_F(VblankTest, HeadlessFramesSkipEveryPresentTouchNoSdlAndEndWithTheProbe)
{
    host_settings_edit().headless = 1;
    // The load hook reads the variable when it arms the probe, so it has to be set before that
    // call and can go straight afterwards.
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    psx_frontend_on_savestate_loaded();
    unsetenv("PSX_POST_LOAD_PROBE");
    ASSERT_EQ(post_load_probe_remaining(), kPostLoadProbeVblanks);

    constexpr int kFrames = 25;
    const uint64_t frames0 = debug_frame_count();
    const uint64_t audio0 = sdl_audio_update_count();
    for (int i = 0; i < kFrames; ++i) {
        const VblankBodyResult r = sdl_vblank_present_body();
        EXPECT_EQ(r.skip, 1) << i;
        EXPECT_EQ(r.netplay_frame, 0) << i;
    }
    // One run of the whole callback after 25 runs of the body alone: 26 frames in all, which
    // leaves 274 of the probe's 300 vblanks.
    sdl_vblank_present();
    EXPECT_EQ(debug_frame_count() - frames0, uint64_t(kFrames + 1));
    EXPECT_EQ(sdl_audio_update_count() - audio0, uint64_t(kFrames + 1));
    // The body ends early on every headless frame, and the probe still ran each time.
    EXPECT_EQ(post_load_probe_remaining(), kPostLoadProbeVblanks - kFrames - 1);
    // SDL_WasInit(0) returns a mask of all initialised subsystems, so 0 means that no frame
    // started one.
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

// At namespace scope so that hooks without captures can append to it, and so that it outlives the
// test in which they are registered.
std::string s_hook_calls;

TEST_F(VblankTest, PlugInsReachFrameHooksAndSmoothingThroughTheirInterface)
{
    mod_register_frame_hook([] { s_hook_calls += "a"; });
    // A null hook between two real ones must neither be called nor disturb their order, hence
    // exactly ab.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { s_hook_calls += "b"; });
    s_hook_calls.clear();
    mod_run_frame_hooks();
    EXPECT_EQ(s_hook_calls, "ab");

    EXPECT_EQ(psx_smooth_60fps_set(7), 1);
    EXPECT_TRUE(smooth_60_enabled());
    EXPECT_EQ(psx_smooth_60fps_set(0), 0);
    EXPECT_FALSE(smooth_60_enabled());
}

// A whole probe after a load with no drawing at all: every vblank is a stall, so each has its full
// line, and the end prints both histograms and the totals.
TEST_F(VblankTest, ThePostLoadProbeTracesEveryStalledVblankToItsEnd)
{
    host_settings_edit().headless = 1;
    // Capture begins before the load because the armed line is printed there, and ends after the
    // loop so that it holds the closing totals.
    testing::internal::CaptureStderr();
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    psx_frontend_on_savestate_loaded();
    unsetenv("PSX_POST_LOAD_PROBE");
    while (post_load_probe_remaining() > 0)
        sdl_vblank_present();
    const std::string err = testing::internal::GetCapturedStderr();
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"), 1u);
    EXPECT_EQ(count("post_load_probe #"), size_t(kPostLoadProbeVblanks)) << err.substr(0, 2000);
    // Each text must appear 300 times, once per probe line. The leading space and the bracket keep
    // similar fields apart: the search for the plain unit field does not match the one inside ci(.
    for (const char* field : {" live=0x", " idle=0x", " unit=", " disp=", " swap=0 skip=0 dirty_marks=0 ", " cd(pend=",
                              " tcb=0x", " gp9f8=", " gpA48=", " dirty_blks=", " stores=", " cause=0x", " ci(unit=",
                              " adv(n=", " idle_skip(n="})
        EXPECT_EQ(count(field), size_t(kPostLoadProbeVblanks)) << field;
    EXPECT_EQ(count("post_load_probe stall_pcs (done-still-stalled):"), 1u) << err.substr(err.size() - 2000);
    EXPECT_EQ(count("post_load_probe live_pcs (done-still-stalled):"), 1u);
    EXPECT_EQ(count("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=0\n"), 1u);
    // With nothing drawn the stall lasts to the last vblank, so its end is never reported.
    EXPECT_EQ(count("STALL_END"), 0u);
}

// Takes repeat before mods, whereas the event struct has mods first.
platform::SdlEvent key(int32_t k, int32_t scancode, bool repeat, uint16_t mods = 0)
{
    return platform::SdlEvent{platform::SdlEventKind::KeyDown, k, scancode, mods, repeat, 0};
}

TEST_F(VblankTest, HotkeyTable)
{
    const platform::SdlEvent vol_up = key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, false);
    const platform::SdlEvent vol_up_repeat = key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, true);
    const platform::SdlEvent vol_down_repeat = key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, true);
    const platform::SdlEvent f1 = key(SDLK_F1, SDL_SCANCODE_F1, false);
    const platform::SdlEvent f7 = key(SDLK_F7, SDL_SCANCODE_F7, false);
    const platform::SdlEvent f7_repeat = key(SDLK_F7, SDL_SCANCODE_F7, true);
    const platform::SdlEvent escape = key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);

    struct Row {
        const char* what;
        int savestate_open, runtime_open;
        std::vector<platform::SdlEvent> keys;
        int volume, savestate_after, runtime_after;
    };
    // Volume starts at 50. Four VolumeUp events, three of them repeats, give 70, which is 5 a
    // step; twelve steps down would be 60, so that row has to stop at 0.
    const Row rows[] = {
        {"VolumeUp repeats while held", 0, 0, {vol_up, vol_up_repeat, vol_up_repeat, vol_up_repeat}, 70, 0, 0},
        {"VolumeDown repeats and clamps at 0", 0, 0, std::vector<platform::SdlEvent>(12, vol_down_repeat), 0, 0, 0},
        {"RuntimeMenu ignored while the savestate menu is open", 1, 0, {f1}, 50, 1, 0},
        {"SaveStateMenu ignored while the runtime menu is open", 0, 1, {f7}, 50, 0, 1},
        {"SaveStateMenu opens once while held", 0, 0, {f7, f7_repeat, f7_repeat}, 50, 1, 0},
        {"RuntimeMenu opens the runtime menu", 0, 0, {f1}, 50, 0, 1},
        {"Escape offline is an ordinary key", 0, 0, {escape}, 50, 0, 0},
    };
    for (const Row& r : rows) {
        host_volume_set(50);
        savestate_menu_open = r.savestate_open;
        runtime_settings_menu_open = r.runtime_open;
        // False comes back even for keys that changed the volume or opened a menu, so the result
        // does not tell whether a hotkey acted.
        for (const platform::SdlEvent& e : r.keys)
            EXPECT_FALSE(host_handle_key_down(e)) << r.what;
        EXPECT_EQ(host_volume_get(), r.volume) << r.what;
        EXPECT_EQ(savestate_menu_open, r.savestate_after) << r.what;
        EXPECT_EQ(runtime_settings_menu_open, r.runtime_after) << r.what;
    }
}

TEST_F(VblankTest, KeymapModifierGroupsMustMatchExactly)
{
    // The F key serves two actions, told apart by modifiers alone: Ctrl+F is Fullscreen and plain
    // F is DisplayPerf. An extra Shift breaks the match, while Num Lock and Caps Lock are ignored.
    EXPECT_TRUE(host_keymap_match(kHostKeyFullscreen, SDLK_f, KMOD_LCTRL));
    EXPECT_FALSE(host_keymap_match(kHostKeyFullscreen, SDLK_f, KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_FALSE(host_keymap_match(kHostKeyDisplayPerf, SDLK_f, KMOD_RCTRL));
    EXPECT_TRUE(host_keymap_match(kHostKeyDisplayPerf, SDLK_f, KMOD_NUM | KMOD_CAPS));
    // An event matches by scancode too (another layout's keycode on the same key).
    EXPECT_TRUE(host_keymap_match_event(kHostKeyTurbo, 0x40000000, SDL_SCANCODE_TAB, 0));
    // Indexed by scancode, in the form SDL_GetKeyboardState returns. A null array counts as no key
    // down.
    uint8_t state[SDL_NUM_SCANCODES] = {};
    state[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(kHostKeyTurbo, state, 0));
    EXPECT_FALSE(host_keymap_down(kHostKeyTurbo, state, KMOD_LALT));
    EXPECT_FALSE(host_keymap_down(kHostKeyTurbo, nullptr, 0));
    // The count is not an action, so it does not match even Tab, which is Turbo's key.
    EXPECT_FALSE(host_keymap_match(kHostKeyActionCount, SDLK_TAB, 0));
}

}  // namespace
