// What the launcher's screens need of Dear ImGui beyond the 1.86 release this system builds with:
// children that size themselves to their content, gamepad button presses of this frame, a
// navigation cursor that stays visible, and opening a folder in the desktop's file manager.
#pragma once

#include <cstdint>

struct ImVec2;

// A child whose height follows its content: it takes the height its content had last frame (one
// line on its first frame). Pair every begin with end_auto_child.
bool begin_auto_child(const char* id, float width, bool border, int32_t window_flags = 0);
void end_auto_child();

// ImGui 1.86 reads keys as held state at each frame start, so a key pressed and released between
// two frames would never count as pressed. A release that follows its press within one frame is
// held back and handed over at the start of the next frame.
bool compat_hold_early_key_up(const union SDL_Event& e);
void compat_new_event_frame(void (*deliver)(const union SDL_Event& e));

// Gamepad buttons (SDL game-controller numbering) that went down this frame on any polled pad.
void compat_pads_new_frame();
bool compat_pad_pressed(int32_t sdl_button);

// Keeps the keyboard and gamepad focus outline on screen even after mouse use.
void compat_keep_nav_cursor_visible();

// Enter pressed on the last item while it has the keyboard focus: later ImGui releases activate a
// focused button with it, 1.86 only with Space.
bool compat_item_enter_pressed();

// The last item has been hovered for the normal tooltip delay.
bool compat_item_hovered_delay();

// Opens a folder or address in the desktop's handler; false when none takes it.
bool compat_open_in_shell(const char* path_or_url);
