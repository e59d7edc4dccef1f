// The dashboard's game panel: the box art (or a drawn case in its place), the disc verdict with its
// checklist or the ROM status, the file facts, the Change button, the MSU-1 patch offer and the save
// row; the verdict block is the setup wizard's too.
#include <imgui.h>

#include <algorithm>
#include <initializer_list>
#include <cstdio>

#include "launcher/launcher_file_browser.h"
#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_cart_media.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// Draws the dashboard's game panel from the model's media state. draw_game_panel first adds up the
// height that the parts under the picture need, gives the picture what is left within fixed
// limits, and then draws status, facts, buttons and save row downwards. Discs get
// draw_verdict_block, which takes its width from the caller so that another screen can use it;
// other media get the one-line draw_rom_status. The panel is either a child that fills the free
// height or one that grows with its content, and the begin and end calls must match that choice.
constexpr float kArtMax = 368.0f, kArtMin = 248.0f;
// Height kept under the picture for everything that follows it. A part that grows or is added
// below needs these values raised, or the panel outgrows its space.
constexpr float kReserveDisc = 318.0f, kReserveRom = 198.0f;
// Used in place of the pair above when there is a save file, not on top of it; both are 96 larger
// (414 - 318 and 294 - 198).
constexpr float kReserveSaveDisc = 414.0f, kReserveSaveRom = 294.0f;
constexpr float kReservePassword = 96.0f, kReserveMsu1 = 198.0f;
constexpr float kMetaKeyWidth = 76.0f, kMarkColumn = 28.0f;
constexpr float kChangeHeight = 34.0f;
constexpr float kVerdictIconScale = 1.35f;
// A fixed red, since the failed verdict is the one state here whose colour does not come from the
// theme.
const ImVec4 kVerdictBadRed(0.945f, 0.322f, 0.322f, 1.0f);
constexpr const char* kDash = "\xE2\x80\x94";

// The key column of a facts table: its usual width, or wider when a label needs it in this font.
float key_column_width(std::initializer_list<const char*> labels)
{
    float w = kMetaKeyWidth;
    // Cell padding counts on both sides: a label 90 wide with padding 4 needs 98 and widens the
    // column from 76.
    for (const char* label : labels)
        w = std::max(w, ImGui::CalcTextSize(label).x + ImGui::GetStyle().CellPadding.x * 2);
    return w;
}

// A game without box art shows a drawn disc case in its place, at the art's height.
void draw_case_without_art(const LauncherTheme& t, float avail, float art_h)
{
    // The case is 0.72 as wide as it is high, so 300 of height gives 216, unless the panel is
    // narrower.
    const float c = std::min(0.72f * art_h, avail);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - c) / 2));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const auto u = [](const LauncherColor& k) { return ImGui::GetColorU32(theme_color(k)); };
    dl->AddRectFilled(o, ImVec2(o.x + c, o.y + art_h), u(t.panel_hi), 6);
    dl->AddRect(o, ImVec2(o.x + c, o.y + art_h), u(t.border), 6);
    // The inner shape is sized as fractions of the case, so it scales with it: a case 200 wide
    // gives i = 104 and j = 108.16, centred by s.
    const float i = 0.52f * c, j = 1.04f * i;
    const ImVec2 s(o.x + (c - i) / 2, o.y + (art_h - j) / 2);
    dl->AddRectFilled(s, ImVec2(s.x + i, s.y + j), u(t.accent_dim), 0.1f * i);
    // Three tabs, each 0.12 of the shape's width, which leave 0.2 free on both sides (0.68 + 0.12
    // = 0.8). They start slightly above its top edge.
    for (const float at : {0.2f, 0.44f, 0.68f})
        dl->AddRectFilled(ImVec2(s.x + at * i, s.y - 0.05f * j), ImVec2(s.x + (at + 0.12f) * i, s.y + 0.1f * j),
                          u(t.accent), 0.03f * i);
    dl->AddRectFilled(ImVec2(s.x + 0.16f * i, s.y + 0.3f * j), ImVec2(s.x + i - 0.16f * i, s.y + j - 0.16f * j),
                      u(t.panel), 0.04f * i);
    // The shapes above are only painted; this item moves the layout on by the size of the case.
    ImGui::Dummy(ImVec2(c, art_h));
}

// Divides by the texture's height and width, so it may be called only for a loaded g_boxart.
void draw_box_art(const LauncherTheme& t, float avail, float art_h)
{
    float w = art_h / float(g_boxart.height) * float(g_boxart.width);
    float h = art_h;
    // The height is tried first, and the width limits it if needed. A 300 by 400 picture at art_h
    // 368 is 276 wide; with only 250 free it becomes 250 by 333.
    if (w > avail) {
        w = avail;
        h = avail / float(g_boxart.width) * float(g_boxart.height);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) / 2));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The numeric texture id is widened to pointer size before it is cast to ImGui's texture type.
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id)), o, ImVec2(o.x + w, o.y + h),
                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(o, ImVec2(o.x + w, o.y + h), ImGui::GetColorU32(theme_color(t.border)), 4, 0, 1.0f);
    ImGui::Dummy(ImVec2(w, h));
}

// Must be called inside an open table with at least two columns. The value wraps, so a long file
// name makes the row taller instead of being cut off.
void meta_row(const LauncherTheme& t, const char* key, const char* value)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(theme_color(t.text_dim), "%s", key);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextWrapped("%s", value);
}

void draw_rom_status(LauncherModel* m, const LauncherTheme& t, float width)
{
    const char* noun = media_noun(m);
    const bool verified = launcher_model_rom_verified(m);
    // The noun is printed into a fixed 64 bytes; snprintf cuts a longer line and still terminates
    // it.
    char line[64];
    const LauncherColor* c = &t.ok;
    bool ok = verified;
    if (m->rom_chosen && verified) {
        std::snprintf(line, sizeof line, "%s verified", noun);
    } else if (m->rom_chosen) {
        std::snprintf(line, sizeof line, "%s not recognized", noun);
        c = &t.warn;
        ok = false;
    } else {
        std::snprintf(line, sizeof line, "No %s loaded", noun);
        c = verified ? &t.ok : &t.warn;
    }
    const float h = ImGui::GetTextLineHeight();
    // The mark is counted as one text line wide, so that mark, gap and text are centred together.
    // A text wider than the panel starts at the left edge, thanks to the max below.
    const float total = h + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(line).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2));
    state_mark(ok, t);
    ImGui::SameLine();
    ImGui::TextColored(theme_color(*c), "%s", line);
}

void draw_msu1_offer(LauncherModel* m, const LauncherTheme& t)
{
    ImGui::Dummy(ImVec2(0, 10));
    // These two colours stay in force for the whole block and are popped together at the end,
    // while the dimmed text colour is popped right after the question so that the buttons keep the
    // normal one.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color(t.panel_hi));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_color(t.warn));
    begin_auto_child("msu1_patch_block", 0, true);
    ImGui::TextColored(theme_color(t.warn), "MSU-1 patch available");
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t.text_dim));
    ImGui::TextWrapped("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never "
                       "modified)?");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    // A width of -1 stretches the button to the right edge.
    if (ImGui::Button("Patch ROM", ImVec2(-1, 32)))
        launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, t.gap_small));
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32)))
        launcher_model_skip_msu1_patch(m);
    end_auto_child();
    ImGui::PopStyleColor(2);
}

}  // namespace

// Adapter that takes the theme by pointer, which must not be null, and reads the fill choice from
// the shared g_game_fill_h.
void panel_game_draw(LauncherModel* m, const LauncherTheme* t) { draw_game_panel(m, *t, g_game_fill_h); }

void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill)
{
    // The two kinds of child have different end calls, so the test on fill at the bottom must stay
    // the same as this one.
    if (fill)
        ImGui::BeginChild("game", ImVec2(0, 0), true);
    else
        begin_auto_child("game", 0, true);
    const bool disc = m->profile != nullptr && m->profile->disc_media == 1;
    const float w = ImGui::GetContentRegionAvail().x;
    // The base value depends on the medium. A save file replaces it, while a password record and a
    // patch offer add to it: a disc with a save file and a password record reserves 414 + 96 =
    // 510.
    float reserve = disc ? kReserveDisc : kReserveRom;
    if (m->save_file_path != nullptr)
        reserve = disc ? kReserveSaveDisc : kReserveSaveRom;
    if (m->password_record_path != nullptr)
        reserve += kReservePassword;
    if (m->msu1_offer)
        reserve += kReserveMsu1;
    // A child that follows its content has no free height of its own: the page's is taken.
    const float free_h = fill ? ImGui::GetContentRegionAvail().y : g_game_page_height;
    // With 510 reserved, 800 of free height gives a picture of 290. At 900 the remaining 390 is
    // cut to 368, and at 700 the remaining 190 is raised to 248, so the content is then taller
    // than the free height.
    const float art_h = std::clamp(free_h - reserve, kArtMin, kArtMax);
    if (texture_loaded(g_boxart))
        draw_box_art(t, w, art_h);
    else
        draw_case_without_art(t, w, art_h);
    ImGui::Dummy(ImVec2(0, 10));

    if (disc) {
        draw_verdict_block(m, t, w);
        ImGui::Dummy(ImVec2(0, 10));
    } else {
        draw_rom_status(m, t, w);
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_column_width({"Region", "File"}));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        // For a disc the region already stands in the verdict checklist, so it is listed here only
        // for other media, and only when known.
        if (!disc && m->disc_region[0] != '\0')
            meta_row(t, "Region", m->disc_region);
        meta_row(t, "File", m->rom_display_name);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));
    // The noun follows the medium, so the button and the picker's title name the same thing;
    // longer texts are cut at 96 bytes.
    char label[96], title[96];
    std::snprintf(label, sizeof label, "Change %s", media_noun(m));
    std::snprintf(title, sizeof title, "Select %s", media_noun(m));
    if (ImGui::Button(label, ImVec2(-1, kChangeHeight))) {
        const LauncherSystemProfile* row = m->profile;
        // Without patterns, the pattern list, its count and the description are all passed empty,
        // so no description is shown for a filter that does not exist.
        const bool filtered = row != nullptr && row->file_pattern_count > 0;
        request_file_picker(m, kPickGameMedia, title, filtered ? row->file_patterns : nullptr,
                            filtered ? row->file_pattern_count : 0, filtered ? row->file_description : nullptr, false);
    }
    if (m->msu1_offer && (m->profile == nullptr || m->profile->disc_media != 1))
        draw_msu1_offer(m, t);
    // One row serves both kinds of record, so either of them is enough to show it, under a
    // separator.
    if (m->save_file_path != nullptr || m->password_record_path != nullptr) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, theme_color(t.border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        draw_save_row(m, t);
    }
    if (fill)
        ImGui::EndChild();
    else
        end_auto_child();
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width)
{
    const bool chosen = m->rom_chosen;
    // These starting values are the state with no disc chosen; the switch below replaces them only
    // after a choice.
    const LauncherTexture* icon = &g_verdict_none;
    const char* text = "No disc selected";
    ImVec4 c = theme_color(t.text_dim);
    if (chosen) {
        switch (m->disc_verdict) {
        case kDiscOk:
            icon = &g_verdict_ok, text = "Disc verified", c = theme_color(t.ok);
            break;
        case kDiscWarning:
            icon = &g_verdict_warn, text = "Disc verified (warnings)", c = theme_color(t.warn);
            break;
        case kDiscUnusable:
            icon = &g_verdict_bad, text = "Disc verification failed", c = kVerdictBadRed;
            break;
        default:
            // A verdict outside the three named ones keeps the neutral icon and changes only the
            // text and colour.
            text = "Disc not recognized", c = theme_color(t.warn);
            break;
        }
    }
    const float line = ImGui::GetTextLineHeight();
    const float h = kVerdictIconScale * line;
    const bool has_icon = texture_loaded(*icon);
    // The icon is 1.35 lines high and keeps its proportions: with a 20 pixel line it is 27 high,
    // and a 64 by 32 texture becomes 54 wide. Without a texture a square of that height is
    // counted.
    const float icon_w = has_icon ? h * float(icon->width) / float(icon->height) : h;
    const float total = icon_w + 6 + ImGui::CalcTextSize(text).x;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) / 2));
    const float y0 = ImGui::GetCursorPosY();
    // Three cases: the texture, a drawn mark for a chosen disc, or an empty square. The square
    // keeps the text in place when there is nothing to show.
    if (has_icon)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon->id)), ImVec2(icon_w, h));
    else if (chosen) {
        ImGui::SetCursorPosY(y0 + (h - line) / 2);
        // Only a fully verified disc gets the good mark; a disc verified with warnings gets the
        // other one.
        state_mark(m->disc_verdict == kDiscOk, t);
    } else
        ImGui::Dummy(ImVec2(h, h));
    ImGui::SameLine(0, 6);
    // The text is lower than the icon, so it is moved down by half the difference: (27 - 20) / 2 =
    // 3.5.
    ImGui::SetCursorPosY(y0 + (h - line) / 2);
    ImGui::TextColored(c, "%s", text);
    // The text line can end above the icon's lower edge. Taking the larger of the two positions
    // keeps the table from overlapping the icon.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), y0 + h + ImGui::GetStyle().ItemSpacing.y));

    ImGui::Dummy(ImVec2(0, 8));
    // EndTable may be called only after BeginTable returned true, so this exit goes without it.
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0)))
        return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_column_width({"Serial", "Region", "ISO header", "Tracks"}));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, kMarkColumn);
    // Adds one row to the open table. With mark_shown false the last cell stays empty and ok has
    // no effect.
    const auto row = [&](const char* key, const char* value, bool mark_shown, bool ok) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(theme_color(t.text_dim), "%s", key);
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(value);
        ImGui::TableSetColumnIndex(2);
        if (mark_shown)
            state_mark(ok, t);
    };
    // With no disc the rows show dashes and no marks, so nothing looks failed. This exit has to
    // close the table itself.
    if (!chosen) {
        row("Serial", kDash, false, false);
        row("Region", kDash, false, false);
        row("ISO header", kDash, false, false);
        ImGui::EndTable();
        return;
    }
    // A missing serial is marked as a failure, in contrast to the region below.
    row("Serial", m->disc_serial[0] != '\0' ? m->disc_serial : kDash, true, m->disc_serial[0] != '\0');
    // A serial of no known region (a disc of our own, a homebrew disc) is no fault of the disc: a dash, no cross.
    const bool region_known = m->disc_region[0] != '\0';
    row("Region", region_known ? m->disc_region : kDash, region_known, true);
    row("ISO header", m->disc_identified ? "OK" : "Mismatch", true, m->disc_identified);
    // The track row appears only where netplay is available and there is a count or a detail text.
    // Its mark follows the fingerprint check and not the count, so a plausible number can still be
    // marked as bad.
    if (m->netplay_ok && (m->disc_track_count > 0 || m->disc_detail[0] != '\0')) {
        // Sixteen bytes hold any 32-bit number: at most 11 characters and the terminator.
        char tracks[16];
        std::snprintf(tracks, sizeof tracks, "%d", int(m->disc_track_count));
        row("Tracks", m->disc_track_count > 0 ? tracks : kDash, true, m->disc_fingerprint_ok != 0);
    }
    ImGui::EndTable();
    // The reason for a failed fingerprint comes after EndTable, so it wraps over the block's whole
    // width and not inside a narrow cell.
    if (m->netplay_ok && m->disc_detail[0] != '\0' && m->disc_fingerprint_ok == 0) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(theme_color(t.warn), "%s", m->disc_detail);
        ImGui::PopTextWrapPos();
    }
}
