// The savestate menu: key and pad sequences through its loop's handlers, submits, and what its
// overlay shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/host_osd.h"
#include "host/menus/host_menus.h"
#include "host/menus/savestate_menu_loop.h"
#include "runtime/savestate/savestate.h"
#include "runtime/savestate/savestate_menu.h"
#include "runtime/savestate/savestate_menu_font.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::SdlEvent;
using platform::SdlEventKind;

// The defaults give a plain press without modifiers; a release has to pass KeyUp explicitly.
SdlEvent key(int32_t k, uint16_t mods = 0, SdlEventKind kind = SdlEventKind::KeyDown)
{
    return SdlEvent{kind, k, 0, mods, false, 0};
}

class SavestateMenu : public ::testing::Test {
protected:
    // The menu's state is global, so the test opens it by setting the variables directly. The
    // store is reset before it is configured, because a reset leaves storage unconfigured. The
    // folder is new for each test, so its slots begin empty.
    void SetUp() override
    {
        savestate_reset_requests();
        savestate_store_reset();
        savestate_configure(folder_.path().c_str(), 1, 0x80010000, "openbios", 0);
        savestate_menu_pad_reset();
        savestate_menu_slot = 0;
        savestate_menu_open = 1;
        savestate_menu_open_key = SDLK_F7;
        savestate_menu_ignore_toggle_release = 0;
        psx_savestate_menu_set_state(1, 0);
    }
    // Closes the savestate view and the runtime view too: the overlay test below has no fixture
    // and expects to find no image at its start.
    void TearDown() override
    {
        savestate_menu_open = 0;
        psx_savestate_menu_set_state(0, 0);
        psx_savestate_menu_set_runtime_settings(0, 0, 0);
        savestate_reset_requests();
        savestate_store_reset();
    }
    corvane_test::TempFolder folder_{"corvane_menu"};
};

TEST_F(SavestateMenu, KeysSelectSlotsWrapAndClose)
{
    // The rows share one menu, so each starts from the slot the row before left. There are twelve
    // slots counted from 0: left from 0 wraps to 11 and right from 11 wraps to 0. The number row
    // counts from 1, so '3' selects slot 2 and '0' slot 9, with '-' and '=' reaching 10 and 11.
    const struct {
        SdlEvent event;
        int slot, open;
    } steps[] = {
        {key(SDLK_F7), 0, 1},  // the opening key, still held: nothing
        {key(platform::kSdlKeyLeft), 11, 1},
        {key(platform::kSdlKeyRight), 0, 1},
        {key(platform::kSdlKeyUp), 11, 1},
        {key(platform::kSdlKeyDown), 0, 1},
        {key('0'), 9, 1},
        {key('-'), 10, 1},
        {key('='), 11, 1},
        {key('3'), 2, 1},
        {key(SDLK_F7, 0, SdlEventKind::KeyUp), 2, 1},
        {key(SDLK_F7), 2, 0},  // pressed again after its release: closes
    };
    for (const auto& s : steps) {
        savestate_menu_handle_event(s.event);
        EXPECT_EQ(savestate_menu_slot, s.slot) << s.event.key;
        EXPECT_EQ(savestate_menu_open, s.open) << s.event.key;
    }
    EXPECT_STREQ(host_osd_last_message(), "Save states closed");
    EXPECT_FALSE(psx_savestate_menu_needs_present());
}

TEST_F(SavestateMenu, EnterOnAnEmptySlotKeepsTheMenuShiftEnterSaves)
{
    // Key '4' selects index 3, while the messages print the number the player sees, 4.
    savestate_menu_handle_event(key('4'));
    savestate_menu_handle_event(key(platform::kSdlKeyReturn));
    EXPECT_STREQ(host_osd_last_message(), "Slot 4 is empty");
    EXPECT_EQ(savestate_menu_open, 1);
    EXPECT_FALSE(savestate_pending());

    // Shift+Enter only stages the save and closes the menu. Nothing polls here, so the request
    // stays pending until TearDown clears it.
    savestate_menu_handle_event(key(platform::kSdlKeyReturn, platform::kSdlModShift));
    EXPECT_STREQ(host_osd_last_message(), "Saving slot 4...");
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_EQ(g_savestate_save_pending_slot, 3);
}

TEST_F(SavestateMenu, AHeldDirectionStepsAtOnceThenEvery160Ms)
{
    // The stick pushed left counts as a direction just like the d-pad. The step at 1000 makes the
    // next one due at 1160, so 1159 still shows slot 1. A change of direction does not wait for
    // that time, and a step with no pad forgets the held direction, so left at 1190 moves again
    // only 20 ms after the last move.
    SavestateMenuPad right{};
    right.dpad_right = true;
    SavestateMenuPad left{};
    left.left_x = -20000;
    const struct {
        const SavestateMenuPad* pad;
        uint64_t at;
        int slot;
    } steps[] = {
        {&right, 1000, 1}, {&right, 1100, 1}, {&right, 1159, 1}, {&right, 1160, 2},
        {&left, 1170, 1},  // reversing moves at once
        {nullptr, 1180, 1}, {&left, 1190, 0},  // released and held again
    };
    for (const auto& s : steps) {
        savestate_menu_pad_step(s.pad, false, s.at);
        EXPECT_EQ(savestate_menu_slot, s.slot) << s.at;
    }
    SavestateMenuPad east{};
    east.east = true;
    savestate_menu_pad_step(&east, false, 2000);
    EXPECT_EQ(savestate_menu_open, 0);
}

TEST_F(SavestateMenu, ThePadBindingIsIgnoredUntilReleased)
{
    // Stands for a menu opened by the pad binding that is still held down. The held binding at 0
    // must not close it at once; the release at 10 ends the ignoring, and the new press at 20
    // closes.
    savestate_menu_ignore_toggle_release = 1;
    savestate_menu_pad_step(nullptr, true, 0);
    EXPECT_EQ(savestate_menu_open, 1);
    savestate_menu_pad_step(nullptr, false, 10);
    savestate_menu_pad_step(nullptr, true, 20);
    EXPECT_EQ(savestate_menu_open, 0);
}

TEST(SavestateMenuOverlay, ThreeRowsAroundTheSelectionAndTheRuntimeViewFirst)
{
    // The selection sits in the middle row where it can. Slot 11 would put the first row at 10,
    // but three rows must fit in twelve slots, so it stops at 9.
    EXPECT_EQ(menu_first_visible_slot(0), 0);
    EXPECT_EQ(menu_first_visible_slot(5), 4);
    EXPECT_EQ(menu_first_visible_slot(11), 9);
    // Lower case shares the capital's glyph, and a character without one falls back to '?'. The
    // check on 'B' shows that the fallback is not simply returned for everything.
    EXPECT_EQ(menu_glyph('a'), menu_glyph('A'));
    EXPECT_EQ(menu_glyph('~'), menu_glyph('?'));
    EXPECT_NE(menu_glyph('B'), menu_glyph('?'));

    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    psx_savestate_menu_set_state(1, 5);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Row 50 lies below the savestate view's header band but inside the route panel's.
    constexpr uint32_t kBand = 0xFF171B25, kBackground = 0xFF0F1118;
    EXPECT_EQ(pixels[50 * 640 + 600], kBackground);
    // With slot 6 selected it is the middle row whose border is gold.
    EXPECT_EQ(pixels[(58 + 114) * 640 + 300], 0xFFFFD24Du);
    // Pixels are indexed as y * 640 + x. The rows are 114 lines apart, so y 58 is the border of
    // the first row, slot index 4, and y 172 that of the selected index 5.
    EXPECT_EQ(pixels[58 * 640 + 300], 0xFF303746u);
    // The savestate view is still open, so the same pixel changing from background to band shows
    // that the runtime view is drawn in its place.
    psx_savestate_menu_set_runtime_settings(1, 0, 1);
    ASSERT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
    EXPECT_EQ(pixels[50 * 640 + 600], kBand);
    psx_savestate_menu_set_runtime_settings(0, 0, 0);
    psx_savestate_menu_set_state(0, 0);
}

}  // namespace

// Rewind is not built in: every call the shell, the frame loop and the presenters make finds it off
// and its view closed, with no overlay.
TEST(Rewind, IsOffAndItsViewStaysClosed)
{
    psx_rewind_set_depth(600);
    psx_rewind_set_interval(2);
    psx_rewind_configure(0x12345678u, 0x80010000u);
    psx_rewind_note_frame();
    psx_rewind_move(-1);
    psx_rewind_nav_held(1);
    psx_rewind_present_tick(16);
    // The list runs in order, so psx_rewind_is_open is asked right after the toggle and shows that
    // it opened nothing.
    for (int (*answer)() : {psx_rewind_enabled, psx_rewind_toggle, psx_rewind_is_open, psx_rewind_needs_present,
                            psx_rewind_cancel, psx_rewind_accept})
        EXPECT_EQ(answer(), 0);
    // The outputs start as a non-null pointer and sizes of 1, so the checks below pass only if the
    // call itself clears them.
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(&pixels);
    int width = 1, height = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&pixels, &width, &height), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width + height, 0);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_shutdown();
}
