// The runtime settings menu: a host-independent list of sections and items that a running game
// opens over the paused picture. The menu owns no setting values; it reads and changes them, runs
// actions and asks whether an item is usable through the host's callback table. It keeps only its
// navigation state, a short status line and a text-entry buffer. Main thread only; C-style records,
// calloc/free ownership, nonzero results for success.
#pragma once

#include <cstddef>
#include <cstdint>

enum KeelRuntimeUiItemKind : uint32_t {
    KEEL_RUNTIME_UI_TOGGLE = 0,
    KEEL_RUNTIME_UI_RANGE = 1,
    KEEL_RUNTIME_UI_CHOICE = 2,
    KEEL_RUNTIME_UI_ACTION = 3,
    KEEL_RUNTIME_UI_TEXT = 4,
};

enum KeelRuntimeUiEvent : int {
    KEEL_RUNTIME_UI_EVENT_TOGGLE = 0,
    KEEL_RUNTIME_UI_EVENT_BACK = 1,
    KEEL_RUNTIME_UI_EVENT_UP = 2,
    KEEL_RUNTIME_UI_EVENT_DOWN = 3,
    KEEL_RUNTIME_UI_EVENT_LEFT = 4,
    KEEL_RUNTIME_UI_EVENT_RIGHT = 5,
    KEEL_RUNTIME_UI_EVENT_ACCEPT = 6,
};

// One setting. A null or empty section means "Settings"; without choice_values label i stands for
// the value min + i.
struct KeelRuntimeUiItem {
    const char* key;
    const char* section;
    const char* label;
    const char* help;
    uint32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;
    const char* const* choice_labels;
    size_t choice_count;
    const int32_t* choice_values;
};

// The creation record; copied whole into the menu. Every callback may be null.
struct KeelRuntimeUiConfig {
    const char* title;
    const char* subtitle;
    const KeelRuntimeUiItem* items;  // kept by pointer: the caller keeps it alive
    size_t item_count;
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
};

// Config flags bit 0: the large, touch-friendly layout of the Dear ImGui renderer.
inline constexpr uint32_t kKeelRuntimeUiLargeLayout = 1u;

inline constexpr size_t kKeelRuntimeUiStatusBytes = 48;
inline constexpr size_t kKeelRuntimeUiTextBytes = 128;
// Frames a status word stays on screen.
inline constexpr int kKeelRuntimeUiStatusFrames = 90;

// The menu object (zero-initialised on creation).
struct KeelRuntimeUi {
    KeelRuntimeUiConfig config;
    const char** sections;  // room for item_count names
    size_t section_count;
    size_t current_section;
    size_t current_item;  // position among the current section's items
    int open;
    int in_section;
    int status_timer;
    char status[kKeelRuntimeUiStatusBytes];
    // Owned by the standard item builder; freed by destroy.
    KeelRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    int text_entry;
    char text_buffer[kKeelRuntimeUiTextBytes];
};

KeelRuntimeUi* keel_runtime_ui_create(const KeelRuntimeUiConfig* config);
void keel_runtime_ui_destroy(KeelRuntimeUi* ui);
int keel_runtime_ui_is_open(const KeelRuntimeUi* ui);
void keel_runtime_ui_open(KeelRuntimeUi* ui);
void keel_runtime_ui_close(KeelRuntimeUi* ui);
int keel_runtime_ui_handle_input(KeelRuntimeUi* ui, int event, int pressed, int repeat);
void keel_runtime_ui_adjust_current(KeelRuntimeUi* ui, int direction, int accept, int repeat);
int keel_runtime_ui_current_value(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, int* out);
void keel_runtime_ui_current_text(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, char* buf, size_t cap);
int keel_runtime_ui_commit_text(KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, const char* text);
int keel_runtime_ui_wants_text_input(const KeelRuntimeUi* ui);
void keel_runtime_ui_enter_section(KeelRuntimeUi* ui, size_t index);
void keel_runtime_ui_leave_section(KeelRuntimeUi* ui);
int keel_runtime_ui_item_enabled(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item);
size_t keel_runtime_ui_section_item_count(const KeelRuntimeUi* ui, size_t section);
const KeelRuntimeUiItem* keel_runtime_ui_section_item(const KeelRuntimeUi* ui, size_t section, size_t n);
// The label a choice item shows for a value: with a value list the label of the first equal value,
// without one the label at value - min; null when the item has no labels or none stands for it.
const char* keel_runtime_ui_choice_label(const KeelRuntimeUiItem* item, int value);
