// The in-game menus as the frame loop opens them: the savestate menu and the runtime settings menu,
// their shared state, and the modal loops that hold the main thread while one is open. The menus'
// pages are not built yet: the runtime settings object cannot be created, and a modal loop closes
// its menu at once (there is nothing to show or navigate).
#pragma once

#include <cstdint>

extern int savestate_menu_open;
extern int savestate_menu_slot;
extern int savestate_menu_open_key;
extern int savestate_menu_ignore_toggle_release;
extern int runtime_settings_menu_open;
extern int runtime_settings_menu_open_key;

struct KeelRuntimeUi;
extern KeelRuntimeUi* g_runtime_settings_ui;
extern KeelRuntimeUi* g_runtime_ui_context;

// One extra item of the runtime settings menu.
enum class KeelRuntimeUiItemKind { Choice, Action };
struct KeelRuntimeUiItem {
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    KeelRuntimeUiItemKind kind;
    int min, max, step;
    const char* const* choice_labels;
    int choice_count;
};

// What the host gives the menu kit to make the runtime settings menu.
struct KeelRuntimeUiConfig {
    const char* title;
    const char* subtitle;
    const char* confirm_hint;
    const char* back_hint;
    const char* system_id;
    uint32_t capability_mask;
    uint32_t aspect_choice_mask;
    int window_scale_max;
    void* user_data;
    const KeelRuntimeUiItem* extra_items;
    int extra_item_count;
};

// Null when the menu cannot be made.
KeelRuntimeUi* keel_runtime_ui_create_standard(const KeelRuntimeUiConfig* config);
void keel_runtime_ui_open(KeelRuntimeUi* ui);
void runtime_settings_menu_close();
void runtime_settings_menu_sync_overlay();

// The modal loops; each returns when its menu has closed.
void savestate_menu_host_pause_loop();
void runtime_settings_menu_host_pause_loop();
