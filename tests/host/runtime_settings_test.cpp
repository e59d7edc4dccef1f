// The standard item builder: which items the capability bits select, in the fixed order, and the
// host's extra items after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menus/keel_runtime_settings.h"

namespace {

// Copies each key into a std::string, so a comparison with the expected list goes by content
// rather than by pointer. It dereferences ui at once, so callers must have ruled out null.
std::vector<std::string> keys_of(const KeelRuntimeUi* ui)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        keys.push_back(ui->config.items[i].key);
    return keys;
}

// The two sections named here differ from those of the standard items, which lets the second test
// see them appended as new sections at the end.
const KeelRuntimeUiItem kExtras[] = {
    {"x.one", "Input", "One", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"x.two", "Disc", "Two", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

TEST(RuntimeSettings, CapabilityBitsSelectItemsInTableOrder)
{
    struct Case {
        const char* what;
        uint64_t caps;
        size_t extras;
        std::vector<std::string> keys;
    };
    // Table order is not bit order: bit 16 (the fmv filter) falls between bit 6 (the texture
    // filter) and bit 7 (the resolution scale). 0x1863 sets bits 0, 1, 5, 6, 11 and 12, hence six
    // standard keys before the two extras.
    const Case cases[] = {
        {"nothing", 0, 0, {}},
        {"bit 40 reserves one item and fills none", 1ull << 40, 0, {}},
        {"only extras", 0, 2, {"x.one", "x.two"}},
        {"view mode before fmv filter", (1u << 2) | (1u << 16), 0, {"display.view_mode", "graphics.fmv_filter"}},
        {"fmv filter before resolution scale", (1u << 16) | (1u << 7) | (1u << 6), 0,
         {"graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale"}},
        {"this program's set", 0x1863, 2,
         {"display.fullscreen", "display.window_scale", "graphics.linear_filter", "graphics.texture_filter",
          "audio.volume", "system.resume", "x.one", "x.two"}},
        {"every standard item", 0x1FFFF, 0,
         {"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
          "graphics.integer_scale", "graphics.linear_filter", "graphics.texture_filter", "graphics.fmv_filter",
          "graphics.resolution_scale", "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled",
          "audio.volume", "system.resume", "system.save_state", "system.load_state", "system.reset"}},
    };
    for (const Case& c : cases) {
        // Zeroed afresh for each case, so no field carries over from the one before.
        KeelRuntimeUiStandardConfig cfg{};
        cfg.capabilities = c.caps;
        cfg.extra_items = c.extras ? kExtras : nullptr;
        cfg.extra_item_count = c.extras;
        KeelRuntimeUi* ui = keel_runtime_ui_create_standard(&cfg);
        // An empty key list stands for "no menu": the builder must then return null, and there is
        // nothing to destroy.
        if (c.keys.empty()) {
            EXPECT_EQ(ui, nullptr) << c.what;
            continue;
        }
        // The assertion leaves the whole test on null, because keys_of would dereference it.
        ASSERT_NE(ui, nullptr) << c.what;
        EXPECT_EQ(keys_of(ui), c.keys) << c.what;
        keel_runtime_ui_destroy(ui);
    }
    EXPECT_EQ(keel_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeSettings, RangesLabelsAndSectionsOfThisProgramsMenu)
{
    KeelRuntimeUiStandardConfig cfg{};
    // Bits 2 and 7 join the set, giving ten items: view mode lands at index 2, resolution scale at
    // 5 and volume at 6.
    cfg.capabilities = 0x1863 | (1u << 2) | (1u << 7);
    cfg.view_mode_flags = kKeelViewModeFixed | kKeelViewModeAdaptive;
    cfg.max_window_scale = 4;
    cfg.max_resolution_scale = -3;
    cfg.extra_items = kExtras;
    cfg.extra_item_count = 2;
    KeelRuntimeUi* ui = keel_runtime_ui_create_standard(&cfg);
    ASSERT_NE(ui, nullptr);
    const KeelRuntimeUiItem* items = ui->config.items;
    EXPECT_EQ(items[1].max, 4);  // window scale
    EXPECT_EQ(items[2].choice_count, 3u);
    EXPECT_STREQ(items[2].choice_labels[1], "16:9 fixed");
    EXPECT_EQ(items[2].choice_values[2], 2);
    EXPECT_EQ(items[5].max, 8);  // resolution scale: the default for a bound of 0 or less
    EXPECT_EQ(items[6].step, 5);
    EXPECT_EQ(items[6].max, 100);
    const std::vector<std::string> sections(ui->sections, ui->sections + ui->section_count);
    // Ten items yield six names, each listed once in the order the items first use it.
    EXPECT_EQ(sections, (std::vector<std::string>{"Display", "Graphics", "Audio", "System", "Input", "Disc"}));
    keel_runtime_ui_destroy(ui);

    // The other fields of cfg, extras included, stay set; view mode is now the only standard item
    // and so comes first.
    cfg.capabilities = 1u << 2;
    cfg.view_mode_flags = kKeelViewModeAdaptive;
    ui = keel_runtime_ui_create_standard(&cfg);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->config.items[0].choice_count, 2u);
    EXPECT_STREQ(ui->config.items[0].choice_labels[1], "Adaptive");
    // Adaptive keeps the value 2 although it has moved up to index 1, so a choice's value is not
    // its position.
    EXPECT_EQ(ui->config.items[0].choice_values[1], 2);
    keel_runtime_ui_destroy(ui);
}

}  // namespace
