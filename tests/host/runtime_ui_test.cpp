// The menu model: sections from the item array, navigation with wrapping, and how each kind of
// item steps its value through the host's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menus/keel_runtime_ui.h"

namespace {

// A host whose values live in a vector indexed like the item array.
struct FakeHost {
    // The callbacks subtract this base from the item pointer they are given to find its slot in
    // values, so the menu has to hand back pointers into this same array.
    const KeelRuntimeUiItem* items = nullptr;
    std::vector<int> values;
    // The two counters keep a store (sets) apart from the report that follows it (changes).
    // Setting action_result to 0 lets run play a host that refuses an action.
    int sets = 0, changes = 0, action_result = 1;
    // Reports in the order they came, 1 for opening and 0 for closing, so a doubled report shows
    // up as an extra entry.
    std::vector<int> visibility;

    static FakeHost* of(void* u) { return static_cast<FakeHost*>(u); }
    static int get(void* u, const KeelRuntimeUiItem* item, int* out)
    {
        *out = of(u)->values[size_t(item - of(u)->items)];
        return 1;
    }
    static int set(void* u, const KeelRuntimeUiItem* item, int v)
    {
        ++of(u)->sets;
        of(u)->values[size_t(item - of(u)->items)] = v;
        return 1;
    }
    static int run(void* u, const KeelRuntimeUiItem*) { return of(u)->action_result; }
    static void changed(void* u) { ++of(u)->changes; }
    static void visible(void* u, int v) { of(u)->visibility.push_back(v); }
};

// The menu keeps a pointer to the host as user_data, and destroying an open menu still calls
// visible, so the host must outlive the menu. The zeroed config leaves the text callbacks null, as
// these item kinds need none.
KeelRuntimeUi* make(FakeHost& host, const KeelRuntimeUiItem* items, size_t n)
{
    host.items = items;
    host.values.assign(n, 0);
    KeelRuntimeUiConfig c{};
    c.items = items;
    c.item_count = n;
    c.user_data = &host;
    c.get_value = FakeHost::get;
    c.set_value = FakeHost::set;
    c.run_action = FakeHost::run;
    c.on_changed = FakeHost::changed;
    c.visibility_changed = FakeHost::visible;
    return keel_runtime_ui_create(&c);
}

void press(KeelRuntimeUi* ui, int event, int repeat = 0) { keel_runtime_ui_handle_input(ui, event, 1, repeat); }

TEST(RuntimeUi, SectionsFollowFirstAppearanceAndNullMeansSettings)
{
    // Item b has a null section and d an empty one, and both end up in Settings. That section
    // takes index 1 because Audio was seen first; c then joins section 0 without adding a third.
    const KeelRuntimeUiItem items[] = {
        {"a", "Audio", "A", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"b", nullptr, "B", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"c", "Audio", "C", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"d", "", "D", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    };
    FakeHost host;
    KeelRuntimeUi* ui = make(host, items, 4);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 2u);
    EXPECT_STREQ(ui->sections[0], "Audio");
    EXPECT_STREQ(ui->sections[1], "Settings");
    EXPECT_EQ(keel_runtime_ui_section_item_count(ui, 0), 2u);
    // Position 1 of Audio is c, since b in between belongs elsewhere. The comparison is by
    // address: the model returns pointers into the caller's array, which must therefore stay alive
    // as long as the menu.
    EXPECT_EQ(keel_runtime_ui_section_item(ui, 0, 1), &items[2]);
    EXPECT_EQ(keel_runtime_ui_section_item(ui, 1, 0), &items[1]);
    EXPECT_EQ(keel_runtime_ui_section_item(ui, 1, 1), &items[3]);
    EXPECT_EQ(keel_runtime_ui_section_item(ui, 1, 2), nullptr);
    EXPECT_EQ(keel_runtime_ui_section_item_count(ui, 2), 0u);
    keel_runtime_ui_destroy(ui);

    // An item pointer with a count of 0 makes no menu.
    KeelRuntimeUiConfig empty{};
    empty.items = items;
    EXPECT_EQ(keel_runtime_ui_create(&empty), nullptr);
    EXPECT_EQ(keel_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(keel_runtime_ui_handle_input(nullptr, KEEL_RUNTIME_UI_EVENT_TOGGLE, 1, 0), 0);
}

TEST(RuntimeUi, NavigationWrapsAndOpeningKeepsTheSection)
{
    const KeelRuntimeUiItem items[] = {
        {"a", "One", "A", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"b", "Two", "B", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"c", "Two", "C", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"d", "Three", "D", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    };
    FakeHost host;
    KeelRuntimeUi* ui = make(host, items, 4);

    // A closed menu consumes nothing but a non-repeated toggle.
    EXPECT_EQ(keel_runtime_ui_handle_input(ui, KEEL_RUNTIME_UI_EVENT_DOWN, 1, 0), 0);
    EXPECT_EQ(keel_runtime_ui_handle_input(ui, KEEL_RUNTIME_UI_EVENT_TOGGLE, 1, 1), 0);
    EXPECT_FALSE(keel_runtime_ui_is_open(ui));
    EXPECT_EQ(keel_runtime_ui_handle_input(ui, KEEL_RUNTIME_UI_EVENT_TOGGLE, 1, 0), 1);
    EXPECT_TRUE(keel_runtime_ui_is_open(ui));

    struct Step {
        int event, repeat;
        size_t section, item;
        int in_section, open;
    };
    // Each row starts from the state the row before it left, so the order matters. One, Two and
    // Three are sections 0 to 2, and only Two has a second item: DOWN inside it goes from item 0
    // to 1 and then back to 0.
    const Step steps[] = {
        {KEEL_RUNTIME_UI_EVENT_UP, 0, 2, 0, 0, 1},      // section 0 up wraps to the last
        {KEEL_RUNTIME_UI_EVENT_DOWN, 1, 0, 0, 0, 1},    // down acts on repeats and wraps forwards
        {KEEL_RUNTIME_UI_EVENT_DOWN, 0, 1, 0, 0, 1},
        {KEEL_RUNTIME_UI_EVENT_ACCEPT, 1, 1, 0, 0, 1},  // a repeated accept enters nothing
        {KEEL_RUNTIME_UI_EVENT_ACCEPT, 0, 1, 0, 1, 1},
        {KEEL_RUNTIME_UI_EVENT_DOWN, 0, 1, 1, 1, 1},
        {KEEL_RUNTIME_UI_EVENT_DOWN, 0, 1, 0, 1, 1},    // last item wraps to item 0
        {KEEL_RUNTIME_UI_EVENT_UP, 0, 1, 1, 1, 1},
        {KEEL_RUNTIME_UI_EVENT_BACK, 1, 1, 1, 1, 1},    // back ignores repeats
        {KEEL_RUNTIME_UI_EVENT_BACK, 0, 1, 0, 0, 1},
        {KEEL_RUNTIME_UI_EVENT_BACK, 0, 1, 0, 0, 0},    // back at the list closes
    };
    for (const Step& s : steps) {
        press(ui, s.event, s.repeat);
        EXPECT_EQ(ui->current_section, s.section) << s.event;
        EXPECT_EQ(ui->current_item, s.item) << s.event;
        EXPECT_EQ(ui->in_section, s.in_section) << s.event;
        EXPECT_EQ(ui->open, s.open) << s.event;
    }
    keel_runtime_ui_open(ui);
    keel_runtime_ui_open(ui);  // already open: no second report
    EXPECT_EQ(ui->current_section, 1u);
    // The 1 and 0 are the toggle above and the last BACK of the table; the final 1 is the first of
    // the two open calls.
    EXPECT_EQ(host.visibility, (std::vector<int>{1, 0, 1}));
    keel_runtime_ui_destroy(ui);  // an open menu reports its closing
    EXPECT_EQ(host.visibility.back(), 0);
}

TEST(RuntimeUi, ItemKindsStepTheirValues)
{
    // The listed item declares a count of 3 although this array has four labels, so wrapping must
    // follow the count.
    const char* const labels4[] = {"w", "x", "y", "z"};
    const int32_t values[] = {0, 2, 5};
    const char* const labels3[] = {"one", "two", "three"};
    const KeelRuntimeUiItem items[] = {
        {"toggle", "S", "T", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
        {"range", "S", "R", nullptr, KEEL_RUNTIME_UI_RANGE, 0, 10, 0, nullptr, 0, nullptr},
        {"listed", "S", "L", nullptr, KEEL_RUNTIME_UI_CHOICE, 0, 0, 1, labels4, 3, values},
        {"counted", "S", "C", nullptr, KEEL_RUNTIME_UI_CHOICE, 1, 3, 1, labels3, 3, nullptr},
        {"action", "S", "A", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    };
    struct Case {
        const char* what;
        size_t item;
        int start, event, repeat, expect, sets;
    };
    // Value 3 is not in {0, 2, 5} and counts as position 0: right goes to position 1, value 2, and
    // left wraps to position 2, value 5. Without a value list the choice runs from min to max, so
    // right from 3 gives 1.
    const Case cases[] = {
        {"toggle flips on accept", 0, 0, KEEL_RUNTIME_UI_EVENT_ACCEPT, 0, 1, 1},
        {"toggle ignores a repeat", 0, 0, KEEL_RUNTIME_UI_EVENT_ACCEPT, 1, 0, 0},
        {"step 0 moves by 1", 1, 4, KEEL_RUNTIME_UI_EVENT_RIGHT, 1, 5, 1},
        {"range stops at max without a set", 1, 10, KEEL_RUNTIME_UI_EVENT_RIGHT, 0, 10, 0},
        {"range stops at min", 1, 0, KEEL_RUNTIME_UI_EVENT_LEFT, 0, 0, 0},
        {"value not listed: right from position 0", 2, 3, KEEL_RUNTIME_UI_EVENT_RIGHT, 0, 2, 1},
        {"value not listed: left wraps", 2, 3, KEEL_RUNTIME_UI_EVENT_LEFT, 0, 5, 1},
        {"listed value steps", 2, 2, KEEL_RUNTIME_UI_EVENT_RIGHT, 1, 5, 1},
        {"counted choice wraps past max", 3, 3, KEEL_RUNTIME_UI_EVENT_RIGHT, 0, 1, 1},
        {"counted choice wraps below min", 3, 1, KEEL_RUNTIME_UI_EVENT_LEFT, 0, 3, 1},
    };
    for (const Case& c : cases) {
        FakeHost host;
        KeelRuntimeUi* ui = make(host, items, 5);
        // Written after make, which zeroes the values.
        host.values[c.item] = c.start;
        keel_runtime_ui_enter_section(ui, 0);
        // A closed menu would ignore the event, so the flag is set directly.
        ui->open = 1;
        ui->current_item = c.item;
        press(ui, c.event, c.repeat);
        EXPECT_EQ(host.values[c.item], c.expect) << c.what;
        EXPECT_EQ(host.sets, c.sets) << c.what;
        // One report per store: a range already at its limit stores nothing, so there is no
        // report, no timer and no Saved text.
        EXPECT_EQ(host.changes, c.sets) << c.what;
        EXPECT_EQ(ui->status_timer, c.sets ? kKeelRuntimeUiStatusFrames : 0) << c.what;
        EXPECT_STREQ(ui->status, c.sets ? "Saved" : "") << c.what;
        keel_runtime_ui_destroy(ui);
    }

    FakeHost host;
    KeelRuntimeUi* ui = make(host, items, 5);
    keel_runtime_ui_open(ui);
    keel_runtime_ui_enter_section(ui, 0);
    ui->current_item = 4;
    host.action_result = 0;
    press(ui, KEEL_RUNTIME_UI_EVENT_ACCEPT);
    EXPECT_EQ(ui->status_timer, 0);  // a refused action shows nothing
    host.action_result = 1;
    // The host would now accept the action, so a timer still at 0 proves that RIGHT did not run
    // it.
    press(ui, KEEL_RUNTIME_UI_EVENT_RIGHT);
    EXPECT_EQ(ui->status_timer, 0);  // actions run on accept only
    press(ui, KEEL_RUNTIME_UI_EVENT_ACCEPT);
    EXPECT_STREQ(ui->status, "Done");
    keel_runtime_ui_destroy(ui);
}

TEST(RuntimeUi, TextEntryCopiesTheHostTextAndCommits)
{
    const KeelRuntimeUiItem items[] = {
        {"name", "S", "Name", nullptr, KEEL_RUNTIME_UI_TEXT, 0, 0, 0, nullptr, 0, nullptr},
    };
    // Static storage lets the lambdas below use the string without capturing it, which they need
    // to convert to plain function pointers.
    static std::string stored = "Player";
    KeelRuntimeUiConfig c{};
    c.items = items;
    c.item_count = 1;
    c.get_text = [](void*, const KeelRuntimeUiItem*, char* buf, size_t cap) {
        std::snprintf(buf, cap, "%s", stored.c_str());
        return 1;
    };
    c.set_text = [](void*, const KeelRuntimeUiItem*, const char* text) {
        stored = text;
        return 1;
    };
    KeelRuntimeUi* ui = keel_runtime_ui_create(&c);
    keel_runtime_ui_open(ui);
    // The first accept enters the section and the second starts editing the item.
    press(ui, KEEL_RUNTIME_UI_EVENT_ACCEPT);
    press(ui, KEEL_RUNTIME_UI_EVENT_ACCEPT);
    EXPECT_TRUE(keel_runtime_ui_wants_text_input(ui));
    EXPECT_STREQ(ui->text_buffer, "Player");
    EXPECT_EQ(keel_runtime_ui_commit_text(ui, &items[0], "Other"), 1);
    EXPECT_EQ(stored, "Other");
    EXPECT_TRUE(keel_runtime_ui_wants_text_input(ui));  // committing does not end entry
    // Room for three characters and the terminator, so Other comes back as Oth.
    char buf[4];
    keel_runtime_ui_current_text(ui, &items[0], buf, sizeof buf);
    EXPECT_STREQ(buf, "Oth");
    keel_runtime_ui_close(ui);
    EXPECT_FALSE(keel_runtime_ui_wants_text_input(ui));
    // Null has to be turned away before set_text, where assigning it to a std::string would be
    // undefined.
    EXPECT_EQ(keel_runtime_ui_commit_text(ui, &items[0], nullptr), 0);
    keel_runtime_ui_destroy(ui);
}

}  // namespace
