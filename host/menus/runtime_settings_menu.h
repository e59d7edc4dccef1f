// The application's side of the runtime settings menu: it makes the menu on first use with the
// standard items this program can change live, answers the menu's callbacks by reading and changing
// the live video, audio, input and disc state, saves the changed settings to settings.toml, and runs
// the modal pause loop that holds the main thread while the menu is open. Main thread only.
#pragma once

#include <cstdint>

#include "host/menus/keel_runtime_ui.h"
#include "platform/sdl_shim.h"

// The user data of every callback; its first field is the menu.
struct PsxRuntimeUiContext {
    KeelRuntimeUi* ui;
};

extern KeelRuntimeUi* g_runtime_settings_ui;
extern PsxRuntimeUiContext g_runtime_ui_context;

// The RuntimeMenu hotkey outside the menu: opens it (closes it when already open). key is the
// keycode that opened it; its key-downs are ignored until its key-up.
void runtime_settings_menu_open_from_key(int32_t key);
void runtime_settings_menu_close();
// Hands the menu and its flags to the savestate menu overlay, which draws it.
void runtime_settings_menu_sync_overlay();
// Runs while runtime_settings_menu_open is set; returns when it clears.
void runtime_settings_menu_host_pause_loop();
// One event inside the pause loop (the loop's own step, callable on its own).
void runtime_settings_menu_handle_event(const platform::SdlEvent& e);

// The menu's callbacks (user data: the context).
int runtime_ui_get_value(void* user, const KeelRuntimeUiItem* item, int* out);
int runtime_ui_set_value(void* user, const KeelRuntimeUiItem* item, int value);
int runtime_ui_run_action(void* user, const KeelRuntimeUiItem* item);
int runtime_ui_is_enabled(void* user, const KeelRuntimeUiItem* item);
void runtime_ui_save(void* user);
void runtime_ui_visibility_changed(void* user, int visible);

// The window scale (1..4) a window width reads as, and the window size for a scale and aspect.
int runtime_window_scale_from_width(int width);
void runtime_window_size_for_scale(int scale, int aspect_num, int aspect_den, int* width, int* height);
