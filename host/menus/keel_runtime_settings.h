// The standard items of the runtime settings menu: a console port names by capability bits which
// of the standard settings it can change live, adds its own items, and gets the menu with every
// standard item under its fixed key, section, label, help text, kind and range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/menus/keel_runtime_ui.h"

// view_mode_flags: the optional entries of the view-mode choice.
inline constexpr uint32_t kKeelViewModeFixed = 1u << 1;
inline constexpr uint32_t kKeelViewModeAdaptive = 1u << 2;

struct KeelRuntimeUiStandardConfig {
    const char* title;
    const char* subtitle;
    const KeelRuntimeUiItem* items;  // ignored: replaced by the built array
    size_t item_count;               // ignored
    void* user_data;
    int (*get_value)(void* user, const KeelRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const KeelRuntimeUiItem* item, int value);
    int (*run_action)(void* user, const KeelRuntimeUiItem* item);
    int (*is_enabled)(void* user, const KeelRuntimeUiItem* item);
    void (*on_changed)(void* user);
    void (*visibility_changed)(void* user, int visible);
    int (*get_text)(void* user, const KeelRuntimeUiItem* item, char* buf, size_t cap);
    int (*set_text)(void* user, const KeelRuntimeUiItem* item, const char* text);
    const char* system_id;
    const char* accept_label;
    const char* back_label;
    uint32_t flags;
    uint64_t capabilities;
    uint32_t view_mode_flags;
    const char* view_native_label;    // null gives "Native"
    const char* view_fixed_label;     // null gives "16:9 fixed"
    const char* view_adaptive_label;  // null gives "Adaptive"
    int32_t max_window_scale;         // 0 or less gives 8
    int32_t max_resolution_scale;     // 0 or less gives 8
    const KeelRuntimeUiItem* extra_items;  // copied: needs to live only during the call
    size_t extra_item_count;
};

// Null when nothing is selected, on an allocation failure, or when creation fails.
KeelRuntimeUi* keel_runtime_ui_create_standard(const KeelRuntimeUiStandardConfig* config);
