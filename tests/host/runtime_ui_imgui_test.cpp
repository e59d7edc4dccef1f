// The settings menu drawn through its Dear ImGui renderer in a context of its own with no platform or
// graphics backend: the texts the draw lists carry are read back glyph by glyph from the font atlas,
// and clicks are made at the places those glyphs stand.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/menus/keel_runtime_ui.h"
#include "host/menus/runtime_ui_imgui.h"

namespace {

const char* const kViews[] = {"Fit", "Fill"};
const int32_t kViewValues[] = {0, 2};

// Values by item index (the items keep their index in step's place for the callbacks below).
struct Host {
    int values[8] = {1, 2, 2, 150, 0, 0, 0, 0};
    std::string name;
    int actions = 0;
};
Host g_host;

const KeelRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", "Fill the screen", KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.scale", "Display", "Scale", nullptr, KEEL_RUNTIME_UI_RANGE, 1, 4, 1, nullptr, 0, nullptr},
    {"display.view", "Display", "View", nullptr, KEEL_RUNTIME_UI_CHOICE, 0, 2, 1, kViews, 2, kViewValues},
    {"input.gyro_sensitivity", "Input", "Gyro", nullptr, KEEL_RUNTIME_UI_RANGE, 10, 400, 10, nullptr, 0, nullptr},
    {"input.name", "Input", "Name", nullptr, KEEL_RUNTIME_UI_TEXT, 0, 0, 1, nullptr, 0, nullptr},
    {"input.reset", "Input", "Reset", nullptr, KEEL_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
    {"input.broken", "Input", "Broken", nullptr, KEEL_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

int index_of(const KeelRuntimeUiItem* item) { return int(item - kItems); }

int get_value(void*, const KeelRuntimeUiItem* item, int* out)
{
    if (std::strcmp(item->key, "input.broken") == 0)
        return 0;
    *out = g_host.values[index_of(item)];
    return 1;
}
int set_value(void*, const KeelRuntimeUiItem* item, int value)
{
    g_host.values[index_of(item)] = value;
    return 1;
}
int run_action(void*, const KeelRuntimeUiItem*) { return ++g_host.actions; }
int is_enabled(void*, const KeelRuntimeUiItem* item) { return std::strcmp(item->key, "input.broken") != 0; }
int get_text(void*, const KeelRuntimeUiItem*, char* buf, size_t cap)
{
    std::snprintf(buf, cap, "%s", g_host.name.c_str());
    return 1;
}
int set_text(void*, const KeelRuntimeUiItem*, const char* text)
{
    g_host.name = text;
    return 1;
}

// One run of text as the draw lists hold it: its glyphs (spaces draw none), where the first stands
// and where the last ends.
struct DrawnText {
    std::string glyphs;
    ImVec2 at;
    float right;
};

class RuntimeUiImgui : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = Host{};
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        KeelRuntimeUiConfig c{};
        c.title = "Runtime settings";
        c.subtitle = "Paused - live settings and session tools";
        c.items = kItems;
        c.item_count = std::size(kItems);
        c.get_value = get_value;
        c.set_value = set_value;
        c.run_action = run_action;
        c.is_enabled = is_enabled;
        c.get_text = get_text;
        c.set_text = set_text;
        c.system_id = "psx";
        c.accept_label = "Enter";
        c.back_label = "Esc";
        config_ = c;
    }
    void TearDown() override
    {
        keel_runtime_ui_destroy(ui_);
        ImGui::DestroyContext();
    }

    KeelRuntimeUi* make(uint32_t flags = 0)
    {
        config_.flags = flags;
        ui_ = keel_runtime_ui_create(&config_);
        keel_runtime_ui_open(ui_);
        return ui_;
    }

    // One frame with the mouse at `mouse` (button held when `down`); the texts it drew.
    std::vector<DrawnText> frame(ImVec2 mouse = ImVec2(-1, -1), bool down = false)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        keel_runtime_ui_render_imgui(ui_);
        ImGui::Render();
        return drawn_texts(ImGui::GetDrawData());
    }

    // Presses and releases the mouse over the first drawn text whose glyphs are `text`'s.
    void click(const std::string& text)
    {
        const ImVec2 at = where(frame(), text);
        const ImVec2 inside(at.x + 2, at.y + 4);
        frame(inside, false);
        frame(inside, true);
        frame(inside, false);
    }

    static ImVec2 where(const std::vector<DrawnText>& texts, const std::string& text)
    {
        for (const DrawnText& t : texts)
            if (t.glyphs == text)
                return t.at;
        ADD_FAILURE() << "no text " << text;
        return ImVec2(-1, -1);
    }

    static bool shows(const std::vector<DrawnText>& texts, const std::string& text)
    {
        for (const DrawnText& t : texts)
            if (t.glyphs == text)
                return true;
        return false;
    }

    // Glyph quads found by their atlas corners, joined into runs while they follow on one line with
    // nothing between them but whole spaces (at most kRunSpaces of them).
    static std::vector<DrawnText> drawn_texts(const ImDrawData* data)
    {
        constexpr int kRunSpaces = 4;
        const ImFont* font = ImGui::GetFont();
        const float space = font->FindGlyph(' ')->AdvanceX;
        std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
        for (ImWchar c = 33; c < 127; ++c)
            if (const ImFontGlyph* g = font->FindGlyphNoFallback(c))
                by_corner[{g->U0, g->V0}] = g;
        std::vector<DrawnText> texts;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
            float line = -1, pen = -1;  // the run's line and where its next glyph would start
            for (int i = 0; i + 2 < v.Size; ++i) {
                const auto found = by_corner.find({v[i].uv.x, v[i].uv.y});
                if (found == by_corner.end() || v[i + 2].uv.x != found->second->U1 || v[i + 2].uv.y != found->second->V1)
                    continue;
                const ImFontGlyph* g = found->second;
                const float top = v[i].pos.y - g->Y0, start = v[i].pos.x - g->X0;
                const float gap = (start - pen) / space;
                const int spaces = int(gap + 0.5f);
                if (texts.empty() || top != line || gap < -0.01f || spaces > kRunSpaces || std::abs(gap - float(spaces)) > 0.01f)
                    texts.push_back(DrawnText{"", ImVec2(start, top), 0});
                else
                    texts.back().glyphs.append(size_t(spaces), ' ');
                texts.back().glyphs += char(g->Codepoint);
                texts.back().right = v[i + 2].pos.x;
                line = top;
                pen = start + g->AdvanceX;
                i += 3;
            }
        }
        return texts;
    }

    KeelRuntimeUiConfig config_{};
    KeelRuntimeUi* ui_ = nullptr;
};

TEST_F(RuntimeUiImgui, TheDrawListsCarryTheMenusSectionsItemsAndValues)
{
    KeelRuntimeUi* ui = make();
    keel_runtime_ui_enter_section(ui, 0);
    const std::vector<DrawnText> display = frame();
    ASSERT_NE(ImGui::FindWindowByName("##keel-runtime-ui"), nullptr);
    for (const char* text : {"Runtime settings", "Paused - live settings and session tools", "Display", "Input",
                             "Fullscreen", "Fill the screen", "On", "Scale", "2", "View", "Fill", "-", "+", "Resume",
                             "Enter  Select    Esc  Back    D-pad / Arrows  Navigate"})
        EXPECT_TRUE(shows(display, text)) << text;

    keel_runtime_ui_enter_section(ui, 1);
    const std::vector<DrawnText> input = frame();
    for (const char* text : {"Gyro", "1.50x", "Name", "(not set)", "Reset", "OPEN", "Broken", "Unavailable"})
        EXPECT_TRUE(shows(input, text)) << text;
    EXPECT_FALSE(shows(input, "Fullscreen")) << "only the current section's items";

    // The whole display is dimmed behind the window through the background list.
    const ImDrawList* background = ImGui::GetBackgroundDrawList();
    ASSERT_GE(background->VtxBuffer.Size, 4);
    EXPECT_EQ(background->VtxBuffer[0].col, IM_COL32(0, 0, 0, 150));
}

TEST_F(RuntimeUiImgui, AClosedMenuOrNoContextDrawsNothing)
{
    KeelRuntimeUi* ui = make();
    keel_runtime_ui_close(ui);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(ImGui::FindWindowByName("##keel-runtime-ui"), nullptr);
    keel_runtime_ui_open(ui);
    ImGuiContext* context = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    keel_runtime_ui_render_imgui(ui);  // no context: nothing, and no crash
    ImGui::SetCurrentContext(context);
    keel_runtime_ui_render_imgui(nullptr);
}

TEST_F(RuntimeUiImgui, ClicksAdjustRowsStepRangesAndResumeCloses)
{
    KeelRuntimeUi* ui = make();
    keel_runtime_ui_enter_section(ui, 0);
    click("Fullscreen");  // a toggle row: selected and adjusted forwards
    EXPECT_EQ(g_host.values[0], 0);
    EXPECT_EQ(ui->current_item, 0u);
    EXPECT_STREQ(ui->status, "Saved");
    click("+");  // the range row's buttons step it
    EXPECT_EQ(g_host.values[1], 3);
    EXPECT_EQ(ui->current_item, 1u);
    click("-");
    click("-");
    EXPECT_EQ(g_host.values[1], 1);
    click("Scale");  // a click on a range row only selects it
    EXPECT_EQ(g_host.values[1], 1);
    click("View");  // a choice cycles forwards
    EXPECT_EQ(g_host.values[2], 0);

    keel_runtime_ui_enter_section(ui, 1);
    click("Reset");
    EXPECT_EQ(g_host.actions, 1);
    click("Broken");  // disabled: nothing
    EXPECT_EQ(ui->current_item, 2u) << "the disabled row is not even selected";
    click("Resume");
    EXPECT_FALSE(keel_runtime_ui_is_open(ui));
}

TEST_F(RuntimeUiImgui, ATextItemIsEditedAndEnterCommits)
{
    KeelRuntimeUi* ui = make();
    keel_runtime_ui_enter_section(ui, 1);
    click("Name");
    ASSERT_TRUE(keel_runtime_ui_wants_text_input(ui));
    frame();  // the edit field takes the keyboard focus
    frame();
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8("Kit");
    frame();
    const int enter = ImGuiKey_Enter;
    io.KeyMap[ImGuiKey_Enter] = enter;
    io.KeysDown[enter] = true;
    frame();
    io.KeysDown[enter] = false;
    frame();
    EXPECT_EQ(g_host.name, "Kit");
    EXPECT_FALSE(keel_runtime_ui_wants_text_input(ui));
    EXPECT_TRUE(shows(frame(), "Kit"));
}

TEST_F(RuntimeUiImgui, TheLargeLayoutListsSectionsThenOneSectionWithBack)
{
    KeelRuntimeUi* ui = make(kKeelRuntimeUiLargeLayout);
    const std::vector<DrawnText> list = frame();
    EXPECT_TRUE(shows(list, "Display"));
    EXPECT_TRUE(shows(list, "Tap a section or setting"));
    EXPECT_FALSE(shows(list, "Fullscreen"));
    click("Input");
    EXPECT_TRUE(ui->in_section);
    EXPECT_EQ(ui->current_section, 1u);
    const std::vector<DrawnText> section = frame();
    EXPECT_TRUE(shows(section, "< Back"));
    EXPECT_TRUE(shows(section, "Gyro"));
    click("< Back");
    EXPECT_FALSE(ui->in_section);
}

TEST_F(RuntimeUiImgui, TheStatusShowsWhileItsTimerLasts)
{
    KeelRuntimeUi* ui = make();
    std::snprintf(ui->status, sizeof ui->status, "Done");
    ui->status_timer = 2;
    EXPECT_TRUE(shows(frame(), "Done"));
    EXPECT_TRUE(shows(frame(), "Done"));
    EXPECT_EQ(ui->status_timer, 0);
    EXPECT_FALSE(shows(frame(), "Done"));
}

// Measured with the context's own font: on any display the subtitle's every glyph stands inside the
// window, and none is left out.
TEST_F(RuntimeUiImgui, TheSubtitleFitsTheWindowOnEveryDisplay)
{
    make();
    for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(640, 480), ImVec2(400, 300), ImVec2(260, 400)}) {
        ImGui::GetIO().DisplaySize = display;
        const std::vector<DrawnText> texts = frame();
        const ImGuiWindow* window = ImGui::FindWindowByName("##keel-runtime-ui");
        ASSERT_NE(window, nullptr);
        std::string subtitle;
        const std::string whole = "Paused - live settings and session tools";
        for (const DrawnText& t : texts) {
            if (t.at.y >= window->Pos.y + 5 * ImGui::GetTextLineHeight() || t.glyphs == "Runtime settings" ||
                whole.find(t.glyphs) == std::string::npos)
                continue;
            subtitle += (subtitle.empty() ? "" : " ") + t.glyphs;
            EXPECT_GE(t.at.x, window->Pos.x) << display.x;
            EXPECT_LE(t.right, window->Pos.x + window->Size.x - ImGui::GetStyle().WindowPadding.x) << display.x;
        }
        EXPECT_EQ(subtitle, whole) << display.x << "x" << display.y;
    }
}

}  // namespace
