/*
 * Runs the settings menu as a small state machine with two levels, a list of sections and the
 * items of one section. Creation collects the distinct section names; input events then move the
 * position, change level or adjust the current item. Values are fetched through the host's
 * callbacks when needed and written back only when they change, so the menu holds no copy that
 * could go stale. Items are found by scanning the whole list for a section name, so a section's
 * items need not be adjacent. Opening and closing are reported to the host once per change.
 */
#include "host/menus/keel_runtime_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

inline constexpr const char* kDefaultSection = "Settings";

// Items with a null or empty section share one section with those that spell out "Settings",
// because names are compared by text after this substitution.
const char* section_of(const KeelRuntimeUiItem& item)
{
    return (item.section == nullptr || item.section[0] == '\0') ? kDefaultSection : item.section;
}

void set_status(KeelRuntimeUi* ui, const char* word)
{
    std::snprintf(ui->status, sizeof ui->status, "%s", word);
    ui->status_timer = kKeelRuntimeUiStatusFrames;
}

void report_visibility(KeelRuntimeUi* ui, int visible)
{
    if (ui->config.visibility_changed != nullptr)
        ui->config.visibility_changed(ui->config.user_data, visible);
}

// The state is cleared before the host is told, so a callback that asks whether the menu is open
// gets no. The current section is kept, and the next opening starts on it.
void close_menu(KeelRuntimeUi* ui)
{
    ui->text_entry = 0;
    ui->open = 0;
    ui->in_section = 0;
    report_visibility(ui, 0);
}

// Steps index by +1 or -1 through n entries, wrapping at both ends; 0 when there are none.
size_t wrap_step(size_t index, size_t n, int forwards)
{
    if (n == 0)
        return 0;
    if (forwards)
        return index + 1 >= n ? 0 : index + 1;
    return index == 0 || index > n ? n - 1 : index - 1;
}

// Steps a choice to its neighbour, wrapping at both ends. With a value list the step goes by
// position, so values may have gaps: from 2 in {0, 2}, a step right gives position (1 + 2 + 1) % 2
// = 0, the value 0. A value not in the list counts as position 0. Widening to 64 bits keeps max -
// min + 1 from overflowing.
int choice_next(const KeelRuntimeUiItem& item, int v, int direction, bool* ok)
{
    const int64_t n = item.choice_count != 0 ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
    *ok = n >= 1;
    if (!*ok)
        return v;
    const int64_t d = direction < 0 ? -1 : 1;
    if (item.choice_values != nullptr) {
        int64_t i = 0;
        for (int64_t k = 0; k < n; ++k)
            if (item.choice_values[k] == v) {
                i = k;
                break;
            }
        return item.choice_values[(i + n + d) % n];
    }
    // Adding n keeps the dividend from going negative on a step left from min: with min 0 and n 3,
    // (0 + 3 - 1) % 3 = 2.
    return int(item.min + (int64_t(v) - item.min + n + d) % n);
}

// Ranges stop at their ends instead of wrapping: with step 5 and max 100, 98 goes to 100 and stays
// there. A step below 1 counts as 1, and the 64-bit sum cannot overflow before it is clamped.
int range_next(const KeelRuntimeUiItem& item, int v, int direction)
{
    const int64_t s = std::max<int32_t>(item.step, 1);
    int64_t next = direction < 0 ? int64_t(v) - s : int64_t(v) + s;
    next = std::max<int64_t>(next, item.min);
    next = std::min<int64_t>(next, item.max);
    return int(next);
}

}  // namespace

KeelRuntimeUi* keel_runtime_ui_create(const KeelRuntimeUiConfig* config)
{
    if (config == nullptr || config->items == nullptr || config->item_count == 0)
        return nullptr;
    auto* ui = static_cast<KeelRuntimeUi*>(std::calloc(1, sizeof(KeelRuntimeUi)));
    if (ui == nullptr)
        return nullptr;
    ui->config = *config;
    // Sized for the worst case, in which each item names a section of its own.
    ui->sections = static_cast<const char**>(std::calloc(config->item_count, sizeof(const char*)));
    if (ui->sections == nullptr) {
        std::free(ui);
        return nullptr;
    }
    // Sections are listed in the order in which items first name them. Only pointers to the names
    // are stored, so the texts must live as long as the menu.
    for (size_t i = 0; i < config->item_count; ++i) {
        const char* name = section_of(config->items[i]);
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; ++s)
            known = std::strcmp(ui->sections[s], name) == 0;
        if (!known)
            ui->sections[ui->section_count++] = name;
    }
    return ui;
}

// A menu destroyed while open still reports that it is hidden, so a host that paused on opening
// hears of the end. The owned arrays are null unless the standard builder set them, and free
// ignores null.
void keel_runtime_ui_destroy(KeelRuntimeUi* ui)
{
    if (ui == nullptr)
        return;
    if (ui->open)
        report_visibility(ui, 0);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui);
}

int keel_runtime_ui_is_open(const KeelRuntimeUi* ui) { return ui != nullptr && ui->open; }

// On a menu that is already open this returns to the section list without a second visibility
// report.
void keel_runtime_ui_open(KeelRuntimeUi* ui)
{
    if (ui == nullptr)
        return;
    ui->in_section = 0;
    ui->current_item = 0;
    if (!ui->open) {
        ui->open = 1;
        report_visibility(ui, 1);
    }
}

void keel_runtime_ui_close(KeelRuntimeUi* ui)
{
    if (ui == nullptr)
        return;
    ui->text_entry = 0;
    if (ui->open)
        close_menu(ui);
}

// Returns whether the menu took the event. A closed menu takes only a fresh toggle press; an open
// one takes everything, releases and unknown events included, so nothing passes through to
// whatever lies beneath.
int keel_runtime_ui_handle_input(KeelRuntimeUi* ui, int event, int pressed, int repeat)
{
    if (ui == nullptr)
        return 0;
    if (!ui->open) {
        if (event != KEEL_RUNTIME_UI_EVENT_TOGGLE || !pressed || repeat)
            return 0;
        ui->current_item = 0;
        ui->in_section = 0;
        ui->open = 1;
        report_visibility(ui, 1);
        return 1;
    }
    if (!pressed || event < 0 || event > KEEL_RUNTIME_UI_EVENT_ACCEPT)
        return 1;
    switch (event) {
    case KEEL_RUNTIME_UI_EVENT_TOGGLE:
        // Without the repeat check, holding the key that opened the menu would close it again.
        if (!repeat)
            close_menu(ui);
        break;
    case KEEL_RUNTIME_UI_EVENT_BACK:
        if (repeat)
            break;
        if (ui->in_section)
            keel_runtime_ui_leave_section(ui);
        else
            close_menu(ui);
        break;
    case KEEL_RUNTIME_UI_EVENT_UP:
    case KEEL_RUNTIME_UI_EVENT_DOWN: {
        const int forwards = event == KEEL_RUNTIME_UI_EVENT_DOWN;
        if (ui->in_section)
            ui->current_item = wrap_step(ui->current_item,
                                         keel_runtime_ui_section_item_count(ui, ui->current_section), forwards);
        else
            ui->current_section = wrap_step(ui->current_section, ui->section_count, forwards);
        break;
    }
    // Repeats are passed on, so a held direction keeps moving a range or choice; the kinds that
    // must not repeat filter them out themselves.
    case KEEL_RUNTIME_UI_EVENT_LEFT:
    case KEEL_RUNTIME_UI_EVENT_RIGHT:
        if (ui->in_section)
            keel_runtime_ui_adjust_current(ui, event == KEEL_RUNTIME_UI_EVENT_LEFT ? -1 : 1, 0, repeat);
        break;
    case KEEL_RUNTIME_UI_EVENT_ACCEPT:
        if (ui->in_section)
            keel_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat)
            keel_runtime_ui_enter_section(ui, ui->current_section);
        break;
    default:
        break;
    }
    return 1;
}

// Applies one step to the current item by its kind. Accept acts as a step to the right for
// toggles, ranges and choices, while actions and text items respond to nothing else.
void keel_runtime_ui_adjust_current(KeelRuntimeUi* ui, int direction, int accept, int repeat)
{
    if (ui == nullptr || ui->current_section >= ui->section_count)
        return;
    const KeelRuntimeUiItem* item = keel_runtime_ui_section_item(ui, ui->current_section, ui->current_item);
    if (item == nullptr || !keel_runtime_ui_item_enabled(ui, item))
        return;
    const KeelRuntimeUiConfig& c = ui->config;
    if (item->kind == KEEL_RUNTIME_UI_ACTION) {
        if (accept && !repeat && c.run_action != nullptr && c.run_action(c.user_data, item))
            set_status(ui, "Done");
        return;
    }
    if (item->kind == KEEL_RUNTIME_UI_TEXT) {
        if (!accept || repeat)
            return;
        // The buffer is cleared first and its last byte is forced to zero afterwards, so it stays
        // terminated even if the callback fills it completely.
        std::memset(ui->text_buffer, 0, sizeof ui->text_buffer);
        if (c.get_text != nullptr && !c.get_text(c.user_data, item, ui->text_buffer, sizeof ui->text_buffer))
            ui->text_buffer[0] = '\0';
        ui->text_buffer[sizeof ui->text_buffer - 1] = '\0';
        ui->text_entry = 1;
        return;
    }
    if (c.set_value == nullptr || c.get_value == nullptr)
        return;
    int v = 0;
    if (!c.get_value(c.user_data, item, &v))
        return;
    int next = v;
    if (item->kind == KEEL_RUNTIME_UI_TOGGLE) {
        // A held key would otherwise flip the setting back and forth.
        if (repeat)
            return;
        next = v == 0 ? 1 : 0;
    } else if (item->kind == KEEL_RUNTIME_UI_CHOICE) {
        bool ok = false;
        next = choice_next(*item, v, direction, &ok);
        if (!ok)
            return;
    } else {
        next = range_next(*item, v, direction);
    }
    // An unchanged value is not written: a step right on a volume already at 100 calls no setter,
    // shows no status and reports no change. A setter that returns 0 also leaves the status alone.
    if (next != v && c.set_value(c.user_data, item, next)) {
        set_status(ui, "Saved");
        if (c.on_changed != nullptr)
            c.on_changed(c.user_data);
    }
}

int keel_runtime_ui_current_value(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, int* out)
{
    return ui != nullptr && out != nullptr && ui->config.get_value != nullptr &&
           ui->config.get_value(ui->config.user_data, item, out);
}

// Leaves a terminated string in any buffer with room. The second clearing drops whatever a failing
// callback had written, so callers see an empty text and not half of one.
void keel_runtime_ui_current_text(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return;
    std::memset(buf, 0, cap);
    if (ui != nullptr && item != nullptr && ui->config.get_text != nullptr &&
        !ui->config.get_text(ui->config.user_data, item, buf, cap))
        std::memset(buf, 0, cap);
    buf[cap - 1] = '\0';
}

// A refused text returns 0 and changes no status; on success the host's general change callback
// follows the setter, as it does for values.
int keel_runtime_ui_commit_text(KeelRuntimeUi* ui, const KeelRuntimeUiItem* item, const char* text)
{
    if (ui == nullptr || item == nullptr || text == nullptr || ui->config.set_text == nullptr ||
        !ui->config.set_text(ui->config.user_data, item, text))
        return 0;
    set_status(ui, "Saved");
    if (ui->config.on_changed != nullptr)
        ui->config.on_changed(ui->config.user_data);
    return 1;
}

int keel_runtime_ui_wants_text_input(const KeelRuntimeUi* ui) { return ui != nullptr && ui->open && ui->text_entry; }

void keel_runtime_ui_enter_section(KeelRuntimeUi* ui, size_t index)
{
    if (ui == nullptr || index >= ui->section_count)
        return;
    ui->current_section = index;
    ui->current_item = 0;
    ui->in_section = 1;
}

void keel_runtime_ui_leave_section(KeelRuntimeUi* ui)
{
    if (ui == nullptr)
        return;
    ui->in_section = 0;
    ui->current_item = 0;
}

// Without a callback every item counts as enabled.
int keel_runtime_ui_item_enabled(const KeelRuntimeUi* ui, const KeelRuntimeUiItem* item)
{
    if (ui == nullptr || ui->config.is_enabled == nullptr)
        return 1;
    return ui->config.is_enabled(ui->config.user_data, item);
}

size_t keel_runtime_ui_section_item_count(const KeelRuntimeUi* ui, size_t section)
{
    if (ui == nullptr || section >= ui->section_count || ui->config.items == nullptr)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        n += std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0;
    return n;
}

// Here n counts only items of this section: for items in sections A, B, A, asking for n = 1 in A
// gives the third. The name must be compared first, because the && then leaves n untouched for
// items of other sections.
const KeelRuntimeUiItem* keel_runtime_ui_section_item(const KeelRuntimeUi* ui, size_t section, size_t n)
{
    if (ui == nullptr || section >= ui->section_count || ui->config.items == nullptr)
        return nullptr;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0 && n-- == 0)
            return &ui->config.items[i];
    return nullptr;
}

const char* keel_runtime_ui_choice_label(const KeelRuntimeUiItem* item, int value)
{
    if (item == nullptr || item->choice_labels == nullptr)
        return nullptr;
    if (item->choice_values != nullptr) {
        for (size_t i = 0; i < item->choice_count; ++i)
            if (item->choice_values[i] == value)
                return item->choice_labels[i];
        return nullptr;
    }
    // The test against min comes first because a negative difference would turn into a huge
    // size_t. With min 1 and three labels, 3 gives index 2, while 0 and 4 give null.
    if (value < item->min || size_t(int64_t(value) - item->min) >= item->choice_count)
        return nullptr;
    return item->choice_labels[int64_t(value) - item->min];
}
