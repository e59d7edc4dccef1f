// The savestate menu's modal loop: keyboard and first-player gamepad input move the selection over
// the twelve slots and submit saves and loads while the game is paused.
#pragma once

#include <cstdint>

#include "platform/sdl_shim.h"

// The first player's buttons and stick as the menu navigates with them.
struct SavestateMenuPad {
    bool dpad_left, dpad_right, dpad_up, dpad_down;
    bool south, west, east;
    int16_t left_x;
};
SavestateMenuPad savestate_menu_read_pad(platform::SdlGamepad* pad);

// Submits a save (1) or load (0) of the selected slot; on success the menu closes so the game
// resumes and the request runs at the next safe point.
void savestate_menu_submit(int save);
// One event of the loop's queue.
void savestate_menu_handle_event(const platform::SdlEvent& e);
// One pass of pad navigation: the first player's pad (null without one), whether the menu's pad
// binding is held, and the time in milliseconds.
void savestate_menu_pad_step(const SavestateMenuPad* pad, bool binding_down, uint64_t now_ms);
// Forgets the pad's previous states (a new opening of the menu, and tests).
void savestate_menu_pad_reset();
// The menu's hints ("F7 MENU", "F1 MENU", "F6 QUICK SWAP") name the keys the host keymap binds,
// read at every drawing, so a key moved in config.ini shows as moved.
void savestate_menu_use_keymap_labels();
