/*
 * Builds a settings menu from a fixed table of rows plus the caller's own items. Rows whose bit is
 * set in the capabilities are copied into a heap array, their open limits and view-mode choices
 * are filled in from the config, and the extra items follow. The array and the callbacks then go
 * to keel_runtime_ui_create, which keeps the array by pointer. After a successful creation the
 * menu owns the allocations and keel_runtime_ui_destroy frees them; until then the failure paths
 * here must do so.
 */
#include "host/menus/keel_runtime_settings.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

inline constexpr int32_t kDefaultMaxScale = 8;
inline constexpr int32_t kVolumeMax = 100;
inline constexpr int32_t kVolumeStep = 5;

// Row values that stand for "filled per call".
inline constexpr int32_t kWindowScaleMax = -1;
// Must differ from the window scale's mark, since the value of max alone tells which config limit
// to fill in. Both marks are negative, which no fixed maximum in the table is.
inline constexpr int32_t kResolutionScaleMax = -2;

const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// The bit is a position in the capabilities mask, not in the table: the row for bit 16 stands
// between those for bits 6 and 7. Moving a row changes only where it appears, while changing its
// bit changes what callers select.
struct StandardRow {
    unsigned bit;
    KeelRuntimeUiItem item;
};

// Supplies an item's last three fields: the labels, their count and no value list, so label i
// stands for min + i.
#define CHOICES(list) list, sizeof list / sizeof list[0], nullptr

// In placement order (not bit order).
const StandardRow kStandardRows[] = {
    {0, {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
         KEEL_RUNTIME_UI_CHOICE, 0, 2, 1, CHOICES(kFullscreenChoices)}},
    {1, {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
         KEEL_RUNTIME_UI_RANGE, 1, kWindowScaleMax, 1, nullptr, 0, nullptr}},
    {2, {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
         KEEL_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 0, nullptr}},
    {3, {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.",
         KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {4, {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
         KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {5, {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
         KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {6, {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
         KEEL_RUNTIME_UI_CHOICE, 0, 1, 1, CHOICES(kTextureFilterChoices)}},
    {16, {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
          KEEL_RUNTIME_UI_CHOICE, 0, 3, 1, CHOICES(kFmvFilterChoices)}},
    {7, {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
         KEEL_RUNTIME_UI_RANGE, 1, kResolutionScaleMax, 1, nullptr, 0, nullptr}},
    {8, {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
         KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {9, {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.",
         KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {10, {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1,
          nullptr, 0, nullptr}},
    {11, {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", KEEL_RUNTIME_UI_RANGE, 0, kVolumeMax,
          kVolumeStep, nullptr, 0, nullptr}},
    {12, {"system.resume", "System", "Resume game", "Close settings and return to the game.", KEEL_RUNTIME_UI_ACTION,
          0, 0, 0, nullptr, 0, nullptr}},
    {13, {"system.save_state", "System", "Save state", "Save the current state.", KEEL_RUNTIME_UI_ACTION, 0, 0, 0,
          nullptr, 0, nullptr}},
    {14, {"system.load_state", "System", "Load state", "Load the current state slot.", KEEL_RUNTIME_UI_ACTION, 0, 0,
          0, nullptr, 0, nullptr}},
    {15, {"system.reset", "System", "Reset game", "Reset the emulated machine.", KEEL_RUNTIME_UI_ACTION, 0, 0, 0,
          nullptr, 0, nullptr}},
};

#undef CHOICES

// Must equal the bit of the display.view_mode row, which has no choices of its own and gets them
// during the build.
inline constexpr unsigned kViewModeBit = 2;

int32_t scale_limit(int32_t requested) { return requested > 0 ? requested : kDefaultMaxScale; }

const char* or_default(const char* text, const char* fallback) { return text != nullptr ? text : fallback; }

}  // namespace

KeelRuntimeUi* keel_runtime_ui_create_standard(const KeelRuntimeUiStandardConfig* config)
{
    if (config == nullptr)
        return nullptr;
    const size_t extras = config->extra_items != nullptr ? config->extra_item_count : 0;
    // This is an upper bound, since capability bits without a row are counted too; the true count
    // is kept in filled. Bits 0, 11 and 12 with two extra items reserve 3 + 2 = 5 entries.
    const size_t reserve = size_t(std::popcount(config->capabilities)) + config->extra_item_count;
    if (reserve == 0)
        return nullptr;
    auto* items = static_cast<KeelRuntimeUiItem*>(std::calloc(reserve, sizeof(KeelRuntimeUiItem)));
    if (items == nullptr)
        return nullptr;

    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    size_t view_count = 0;
    // Native is always offered and the flags add the other modes. The values stay fixed whichever
    // modes are present: with only the adaptive flag the labels are Native and Adaptive and the
    // values 0 and 2, so a value list is needed.
    if ((config->capabilities >> kViewModeBit) & 1) {
        view_count = 1 + ((config->view_mode_flags & kKeelViewModeFixed) != 0) +
                     ((config->view_mode_flags & kKeelViewModeAdaptive) != 0);
        view_labels = static_cast<const char**>(std::calloc(view_count, sizeof(const char*)));
        view_values = static_cast<int32_t*>(std::calloc(view_count, sizeof(int32_t)));
        // Either allocation may have failed alone; free accepts null, so all three can be released
        // without telling the cases apart.
        if (view_labels == nullptr || view_values == nullptr) {
            std::free(items);
            std::free(view_labels);
            std::free(view_values);
            return nullptr;
        }
        size_t n = 0;
        view_labels[n] = or_default(config->view_native_label, "Native");
        view_values[n++] = 0;
        if (config->view_mode_flags & kKeelViewModeFixed) {
            view_labels[n] = or_default(config->view_fixed_label, "16:9 fixed");
            view_values[n++] = 1;
        }
        if (config->view_mode_flags & kKeelViewModeAdaptive) {
            view_labels[n] = or_default(config->view_adaptive_label, "Adaptive");
            view_values[n++] = 2;
        }
    }

    size_t filled = 0;
    for (const StandardRow& row : kStandardRows) {
        if (((config->capabilities >> row.bit) & 1) == 0)
            continue;
        // Works on a copy because the table is constant and shared by all calls, while the limits
        // belong to this config.
        KeelRuntimeUiItem item = row.item;
        if (item.max == kWindowScaleMax)
            item.max = scale_limit(config->max_window_scale);
        else if (item.max == kResolutionScaleMax)
            item.max = scale_limit(config->max_resolution_scale);
        // Only the arrays are owned by the menu. Label texts from the config are kept by pointer
        // and must outlive it.
        if (row.bit == kViewModeBit) {
            item.choice_labels = view_labels;
            item.choice_count = view_count;
            item.choice_values = view_values;
        }
        items[filled++] = item;
    }
    // Extra items come after the standard ones, so a section name new to the menu is listed last,
    // while an item that names a standard section joins the end of that section.
    if (extras > 0) {
        std::copy(config->extra_items, config->extra_items + extras, items + filled);
        filled += extras;
    }

    KeelRuntimeUiConfig menu{};
    menu.title = config->title;
    menu.subtitle = config->subtitle;
    menu.items = items;
    menu.item_count = filled;
    menu.user_data = config->user_data;
    menu.get_value = config->get_value;
    menu.set_value = config->set_value;
    menu.run_action = config->run_action;
    menu.is_enabled = config->is_enabled;
    menu.on_changed = config->on_changed;
    menu.visibility_changed = config->visibility_changed;
    menu.get_text = config->get_text;
    menu.set_text = config->set_text;
    menu.system_id = config->system_id;
    menu.accept_label = config->accept_label;
    menu.back_label = config->back_label;
    menu.flags = config->flags;
    KeelRuntimeUi* ui = keel_runtime_ui_create(&menu);
    // A failed creation has not taken the arrays, so they are released here. This also covers
    // capabilities that match no row when there are no extra items: filled is then 0 and creation
    // refuses an empty list.
    if (ui == nullptr) {
        std::free(items);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    ui->owned_items = items;
    ui->owned_view_labels = view_labels;
    ui->owned_view_values = view_values;
    return ui;
}
