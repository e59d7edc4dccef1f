/*
 * Draws the open settings menu as one Dear ImGui window per call and feeds hovers, clicks and
 * typed text straight back into the KeelRuntimeUi model. A call dims the display, pushes a theme
 * built from the shared palette, lays out header, body and footer, then pops what it pushed. The
 * body is two panes or one large pane, and both send their item rows through draw_items.
 * Selection, text entry and the status countdown live in the model, so nothing is remembered here
 * between frames, and a click can change the model while the rest of the frame is still being
 * drawn.
 */
#include "host/menus/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "host/menus/keel_runtime_ui_palette.h"

namespace {

inline constexpr const char* kWindowName = "##keel-runtime-ui";
inline constexpr const char* kDefaultTitle = "Settings";
inline constexpr const char* kDefaultAccept = "Select";
inline constexpr const char* kDefaultBack = "Back";
inline constexpr const char* kLargeFooter = "Tap a section or setting";
inline constexpr const char* kNotSet = "(not set)";
inline constexpr const char* kUnavailable = "Unavailable";
// The range item whose value is a multiplier in hundredths.
inline constexpr const char* kGyroKey = "input.gyro_sensitivity";
// A stored value of 125 is shown as 1.25x.
inline constexpr float kGyroHundredths = 100.0f;

inline constexpr int kDimAlpha = 150;
inline constexpr float kPanelAlpha = 238.0f / 255.0f;
inline constexpr float kDisabledAlpha = 0.65f;
// The window's share of the display, at most this wide; the section pane's share of the window.
inline constexpr float kWindowShare = 0.8f;
// The cap takes over at a display width of 950, since 950 * 0.8 = 760; wider displays keep a 760
// pixel window.
inline constexpr float kWindowMaxWidth = 760.0f;
inline constexpr float kSectionPaneShare = 0.32f;
// Rows of the large layout are this many text lines high.
inline constexpr float kLargeRowLines = 2.0f;
// Lines the footer needs below the panes: its separator, its text and the Resume button.
inline constexpr float kFooterLines = 2.0f;
// Includes the terminating zero, so a row shows at most 95 characters of its value and snprintf
// cuts the rest.
inline constexpr size_t kValueChars = 96;

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores the top byte:
// 0xFF8000 becomes 1.0, 0.502, 0.0.
ImVec4 colour(uint32_t rgb, float alpha = 1.0f)
{
    return ImVec4(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f,
                  alpha);
}

// theme_for fills this by position, so the order of the fields must match its initialiser. Only
// panel is translucent; the others keep the default alpha of 1.
struct Theme {
    ImVec4 panel, accent, secondary, primary, rule, highlight;
};

// The software renderer's palette for the same system_id, as floating-point colours.
Theme theme_for(const char* system_id)
{
    const KeelRuntimeUiPalette& p = keel_runtime_ui_palette(system_id);
    return Theme{colour(p.panel, kPanelAlpha), colour(p.accent),    colour(p.secondary),
                 colour(p.primary),            colour(p.rule),      colour(p.highlight)};
}

// Pushes the theme onto the style stack; returns how many colours it pushed.
int push_theme(const Theme& t)
{
    // The child background is fully transparent so that the panes show the window's own
    // translucent panel and do not add a second layer over it.
    const std::pair<ImGuiCol, ImVec4> colours[] = {
        {ImGuiCol_WindowBg, t.panel},        {ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0)}, {ImGuiCol_Border, t.accent},
        {ImGuiCol_Text, t.primary},          {ImGuiCol_TextDisabled, t.secondary},  {ImGuiCol_Separator, t.rule},
        {ImGuiCol_Header, t.highlight},      {ImGuiCol_HeaderHovered, t.highlight}, {ImGuiCol_HeaderActive, t.rule},
        {ImGuiCol_Button, t.highlight},      {ImGuiCol_ButtonHovered, t.rule},      {ImGuiCol_ButtonActive, t.accent},
        {ImGuiCol_FrameBg, t.highlight},     {ImGuiCol_TextSelectedBg, t.rule},
    };
    for (const auto& [index, value] : colours)
        ImGui::PushStyleColor(index, value);
    // Taken from the array itself, so an entry added above is also popped by the caller's
    // PopStyleColor.
    return int(std::size(colours));
}

// Writes what a row shows at its right edge. Actions and texts are settled first because the code
// below them works on an integer value.
void value_text(const KeelRuntimeUi* ui, const KeelRuntimeUiItem& item, char* out, size_t cap)
{
    if (item.kind == KEEL_RUNTIME_UI_ACTION) {
        std::snprintf(out, cap, "OPEN");
        return;
    }
    if (item.kind == KEEL_RUNTIME_UI_TEXT) {
        keel_runtime_ui_current_text(ui, &item, out, cap);
        if (out[0] == '\0')
            std::snprintf(out, cap, "%s", kNotSet);
        return;
    }
    int v = 0;
    // A value that cannot be read shows as unavailable; otherwise the initial 0 would pass for a
    // real setting.
    if (!keel_runtime_ui_current_value(ui, &item, &v)) {
        std::snprintf(out, cap, "%s", kUnavailable);
        return;
    }
    if (item.kind == KEEL_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, cap, "%s", v != 0 ? "On" : "Off");
    } else if (item.kind == KEEL_RUNTIME_UI_CHOICE) {
        // A value that has no label among the choices gives null here and also shows as
        // unavailable.
        const char* label = keel_runtime_ui_choice_label(&item, v);
        std::snprintf(out, cap, "%s", label != nullptr ? label : kUnavailable);
    } else if (item.kind == KEEL_RUNTIME_UI_RANGE && item.key != nullptr && std::strcmp(item.key, kGyroKey) == 0) {
        std::snprintf(out, cap, "%.2fx", double(float(v) / kGyroHundredths));
    } else {
        std::snprintf(out, cap, "%d", v);
    }
}

// Sets the three fields together because keel_runtime_ui_adjust_current takes no item: it works on
// whatever is current, so callers select first and adjust after.
void select_item(KeelRuntimeUi* ui, size_t section, size_t n)
{
    ui->current_section = section;
    ui->current_item = n;
    ui->in_section = 1;
}

// The selected text item's edit field over the menu's buffer: Enter commits and ends text entry,
// Escape or the focus moving elsewhere ends it without committing.
void edit_field(KeelRuntimeUi* ui, const KeelRuntimeUiItem& item, float width)
{
    ImGui::SetNextItemWidth(width);
    // Focus is requested only while no widget is active. Asking on every frame would pull the
    // focus back when the user presses the mouse on something else, and the field could then not
    // be left that way.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
    // With EnterReturnsTrue the call returns true for Enter alone, while typing still goes into
    // text_buffer. Enter also deactivates the field, so this branch has to be tested before
    // IsItemDeactivated, or the commit would be lost.
    if (ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer, ImGuiInputTextFlags_EnterReturnsTrue)) {
        keel_runtime_ui_commit_text(ui, &item, ui->text_buffer);
        ui->text_entry = 0;
    } else if (ImGui::IsItemDeactivated()) {
        ui->text_entry = 0;
    }
}

// The item rows of one section: a selectable row with the label, the help under it and the value on
// the right; "-" and "+" buttons on range rows; the edit field on the text item being edited.
void draw_items(KeelRuntimeUi* ui, size_t section, const Theme& theme)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const size_t count = keel_runtime_ui_section_item_count(ui, section);
    char value[kValueChars];
    for (size_t i = 0; i < count; ++i) {
        const KeelRuntimeUiItem* item = keel_runtime_ui_section_item(ui, section, i);
        // A skipped item still uses up its index, so i stays the item's position in the section
        // and matches current_item.
        if (item == nullptr)
            continue;
        // Every row uses the same "##setting", "-" and "+" labels; the index in the ID stack keeps
        // their widgets apart.
        ImGui::PushID(int(i));
        const bool enabled = keel_runtime_ui_item_enabled(ui, item) != 0;
        // Needs in_section as well, so a section that is only being previewed from the section
        // pane has no highlighted row.
        const bool selected = ui->in_section && ui->current_section == section && ui->current_item == i;
        const bool has_help = item->help != nullptr && item->help[0] != '\0';
        const bool range = item->kind == KEEL_RUNTIME_UI_RANGE;
        const bool editing = selected && ui->text_entry && item->kind == KEEL_RUNTIME_UI_TEXT;
        // Inside a disabled block ImGui reports neither clicks nor hovers, so the mouse cannot
        // select or change a disabled row.
        ImGui::BeginDisabled(!enabled);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The selectable covers the whole row and is submitted first; the cursor then returns to
        // top and the texts are laid over it. The overlap flag lets the range buttons, submitted
        // later on the same area, take the mouse from it.
        const bool clicked = ImGui::Selectable("##setting", selected, ImGuiSelectableFlags_AllowItemOverlap,
                                               ImVec2(0, line * (has_help ? 2.0f : 1.0f)));
        // Held back during text entry: moving the pointer across another row would otherwise move
        // the selection, and the edit field would vanish in the middle of typing.
        if (ImGui::IsItemHovered() && !ui->text_entry)
            select_item(ui, section, i);
        // A click on a range row gives no direction, so those rows change only through their
        // buttons.
        if (clicked && !range) {
            select_item(ui, section, i);
            keel_runtime_ui_adjust_current(ui, +1, 1, 0);
        }
        // Read at once, because GetItemRectMax describes the last submitted item and the label
        // below would replace it.
        const float right = ImGui::GetItemRectMax().x, bottom = ImGui::GetItemRectMax().y;

        ImGui::SetCursorScreenPos(top);
        ImGui::TextUnformatted(item->label != nullptr ? item->label : "");
        if (has_help)
            ImGui::TextColored(theme.secondary, "%s", item->help);

        // Room for two buttons and two gaps. With a frame height of 19 and a spacing of 8 it is
        // 54, so the value text ends 54 pixels left of the row's edge and "-" starts 46 pixels
        // from it.
        const float buttons = range ? 2.0f * ImGui::GetFrameHeight() + 2.0f * style.ItemSpacing.x : 0.0f;
        if (editing) {
            const float width = (right - top.x) / 2.0f;
            ImGui::SetCursorScreenPos(ImVec2(right - width, top.y));
            edit_field(ui, *item, width);
        } else {
            value_text(ui, *item, value, sizeof value);
            ImGui::SetCursorScreenPos(ImVec2(right - buttons - ImGui::CalcTextSize(value).x, top.y));
            ImGui::TextColored(selected && enabled ? theme.accent : theme.secondary, "%s", value);
        }
        if (range) {
            ImGui::SetCursorScreenPos(ImVec2(right - buttons + style.ItemSpacing.x, top.y));
            const int direction = ImGui::SmallButton("-") ? -1 : 0;
            ImGui::SameLine();
            // "+" is submitted whether or not "-" was pressed, so both stay visible; the earlier
            // result is carried in direction.
            const int step = ImGui::SmallButton("+") ? +1 : direction;
            if (step != 0) {
                select_item(ui, section, i);
                // The value text of this row is already drawn, so the new value appears on the
                // next frame.
                keel_runtime_ui_adjust_current(ui, step, 0, 0);
            }
        }
        // Continues below the selectable's own height, wherever the texts and buttons left the
        // cursor.
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + style.ItemSpacing.y));
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    // Moving the cursor alone does not grow the content area in ImGui; an empty item after the
    // last move makes it count towards the scroll range.
    ImGui::Dummy(ImVec2(0, 0));
}

// Title and subtitle: the subtitle right-aligned beside the title when both fit, else right-aligned
// on a line of its own, wrapped inside the window when even that line cannot hold it.
void draw_header(const KeelRuntimeUi* ui, const Theme& theme)
{
    const char* title = ui->config.title != nullptr ? ui->config.title : kDefaultTitle;
    const char* subtitle = ui->config.subtitle;
    ImGui::TextColored(theme.accent, "%s", title);
    if (subtitle == nullptr || subtitle[0] == '\0')
        return;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Measured after the title, when the cursor is already on the next line, so this is the full
    // width and not what the title left over.
    const float full = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::CalcTextSize(subtitle).x;
    if (ImGui::CalcTextSize(title).x + spacing + width <= full) {
        // With full 700, a title of 60, spacing 8 and a subtitle of 200, 268 fits in 700 and the
        // subtitle starts 500 to the right of the left margin.
        ImGui::SameLine(left + full - width);
    } else if (width <= full) {
        ImGui::SetCursorPosX(left + full - width);
    } else {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(theme.secondary, "%s", subtitle);
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::TextColored(theme.secondary, "%s", subtitle);
}

// Two panes: the sections (hovering one selects it, a click enters it) and the current section's items.
void draw_two_panes(KeelRuntimeUi* ui, const Theme& theme, float height)
{
    ImGui::BeginChild("##sections", ImVec2(ImGui::GetContentRegionAvail().x * kSectionPaneShare, height), true);
    for (size_t s = 0; s < ui->section_count; ++s) {
        // The index keeps two sections with the same name from sharing one ImGui ID.
        ImGui::PushID(int(s));
        if (ImGui::Selectable(ui->sections[s], ui->current_section == s))
            keel_runtime_ui_enter_section(ui, s);
        else if (ImGui::IsItemHovered() && ui->current_section != s) {
            // Reached only when the section differs, so a pointer resting on the current section
            // does not leave it again on every frame.
            ui->current_section = s;
            keel_runtime_ui_leave_section(ui);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0, height), true);
    // Uses the section as the loop above left it, so a hovered section shows its items in the same
    // frame.
    draw_items(ui, ui->current_section, theme);
    ImGui::EndChild();
}

// One large pane: the sections (a click enters one), or inside a section "< Back", its name and its items.
void draw_one_pane(KeelRuntimeUi* ui, const Theme& theme, float height)
{
    ImGui::BeginChild("##content", ImVec2(0, height), true);
    if (!ui->in_section) {
        const float row = ImGui::GetTextLineHeightWithSpacing() * kLargeRowLines;
        for (size_t s = 0; s < ui->section_count; ++s) {
            ImGui::PushID(int(s));
            if (ImGui::Selectable(ui->sections[s], ui->current_section == s, 0, ImVec2(0, row)))
                keel_runtime_ui_enter_section(ui, s);
            ImGui::PopID();
        }
    } else {
        if (ImGui::Button("< Back"))
            keel_runtime_ui_leave_section(ui);
        // Tested again because the Back button just above may have left the section during this
        // frame.
        if (ui->in_section && ui->current_section < ui->section_count) {
            ImGui::TextColored(theme.accent, "%s", ui->sections[ui->current_section]);
            ImGui::Separator();
            draw_items(ui, ui->current_section, theme);
        }
    }
    ImGui::EndChild();
}

// The status shares its line with Resume, so the footer keeps the same height with or without a
// status and stays within kFooterLines.
void draw_footer(KeelRuntimeUi* ui, const Theme& theme, bool large)
{
    ImGui::Separator();
    if (large)
        ImGui::TextColored(theme.secondary, "%s", kLargeFooter);
    else
        ImGui::TextColored(theme.secondary, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                           ui->config.accept_label != nullptr ? ui->config.accept_label : kDefaultAccept,
                           ui->config.back_label != nullptr ? ui->config.back_label : kDefaultBack);
    if (ui->status_timer > 0) {
        ImGui::TextColored(theme.accent, "%s", ui->status);
        // The timer counts drawn frames and not time: 120 lasts two seconds at 60 frames per
        // second.
        --ui->status_timer;
        ImGui::SameLine();
    }
    if (ImGui::Button("Resume"))
        keel_runtime_ui_close(ui);
}

}  // namespace

void keel_runtime_ui_render_imgui(KeelRuntimeUi* ui)
{
    if (!keel_runtime_ui_is_open(ui) || ImGui::GetCurrentContext() == nullptr)
        return;
    const Theme theme = theme_for(ui->config.system_id);
    const bool large = (ui->config.flags & kKeelRuntimeUiLargeLayout) != 0;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The background list lies behind every ImGui window, so the game is dimmed and the menu is
    // not.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, kDimAlpha));

    const ImVec2 size(std::min(display.x * kWindowShare, kWindowMaxWidth), display.y * kWindowShare);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const int colours = push_theme(theme);
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, kDisabledAlpha);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoCollapse;
    // ImGui requires End even when Begin returns false, so only the contents are conditional, and
    // the pops run either way.
    if (ImGui::Begin(kWindowName, nullptr, flags)) {
        draw_header(ui, theme);
        ImGui::Separator();
        const float footer = kFooterLines * ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
        // At least one frame height, because ImGui reads a child height of zero or less as "fill
        // the rest", which would push the footer out on a tiny display. With 500 available and a
        // footer of 50 the body gets 450.
        const float body = std::max(ImGui::GetFrameHeight(), ImGui::GetContentRegionAvail().y - footer);
        if (large)
            draw_one_pane(ui, theme, body);
        else
            draw_two_panes(ui, theme, body);
        draw_footer(ui, theme, large);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
}
