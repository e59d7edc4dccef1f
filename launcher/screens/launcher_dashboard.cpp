// The dashboard: the game panel (box art, disc verdict, Change button) beside the controller
// panel, with the save panel and the other consoles' identity and Transfer Pak panels, laid out by
// the window's width and the number of players.
#include <imgui.h>

#include <algorithm>
#include <initializer_list>

#include "launcher/screens/launcher_imgui_compat.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/model/launcher_model_players.h"
#include "launcher/screens/launcher_panels.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/launcher_theme.h"

namespace {

// A width of exactly 819 still counts as narrow, since the test is <=.
constexpr float kNarrowMax = 819.0f;
constexpr float kLeftColumn = 400.0f;
constexpr float kCtrlMinHeight = 100.0f;
constexpr float kCtrlSaveReserve = 300.0f;
constexpr float kRightMinHeight = 80.0f;
// From this many visible players on, the right column gets a fixed height and the controller list
// scrolls inside it.
constexpr int kManyPlayers = 3;

// Accepts null, which stands for a panel that this dashboard does not have.
void draw_panel(const LauncherPanel* p, LauncherModel* m, const LauncherTheme& t)
{
    if (p != nullptr)
        p->draw(m, &t);
}

// Stacks the panels in one column, with spacing only before a panel that exists.
void dashboard_narrow(LauncherModel* m, const LauncherTheme& t, const LauncherPanel* game, const LauncherPanel* ctrl,
                      const LauncherPanel* identity, const LauncherPanel* save, const LauncherPanel* tpak)
{
    g_game_fill_h = false;
    draw_panel(game, m, t);
    if (game != nullptr && ctrl != nullptr)
        ImGui::Spacing();
    draw_panel(ctrl, m, t);
    for (const LauncherPanel* p : {identity, save, tpak})
        if (p != nullptr) {
            ImGui::Spacing();
            p->draw(m, &t);
        }
}

// With fewer than three visible players the column grows with its content. Otherwise it fills the
// remaining page height and the save panel takes what the others leave.
void right_column(LauncherModel* m, const LauncherTheme& t, const LauncherPanel* ctrl, const LauncherPanel* identity,
                  const LauncherPanel* save, float g)
{
    if (launcher_model_visible_player_count(m) < kManyPlayers) {
        begin_auto_child("dash_r", 0, false);
        draw_panel(ctrl, m, t);
        if (identity != nullptr) {
            ImGui::Dummy(ImVec2(0, g));
            identity->draw(m, &t);
        }
        if (save != nullptr) {
            ImGui::Dummy(ImVec2(0, g));
            save->draw(m, &t);
        }
        end_auto_child();
        return;
    }
    const float h = std::max(kRightMinHeight, ImGui::GetContentRegionAvail().y);
    ImGui::BeginChild("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
    // Keeps 300 pixels plus the gap free for what follows. With 700 available and a gap of 16 the
    // controller area gets 384; with 400 the sum gives 84, so the minimum of 100 applies.
    ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(kCtrlMinHeight, ImGui::GetContentRegionAvail().y -
                                                                          kCtrlSaveReserve - g)));
    draw_panel(ctrl, m, t);
    ImGui::EndChild();
    if (identity != nullptr) {
        ImGui::Dummy(ImVec2(0, g));
        identity->draw(m, &t);
    }
    if (save != nullptr) {
        ImGui::Dummy(ImVec2(0, g));
        // Raised for this one draw and lowered at once, because the flag is global and would
        // otherwise carry over to the other layouts.
        g_save_fill_h = true;
        save->draw(m, &t);
        g_save_fill_h = false;
    }
    ImGui::EndChild();
}

}  // namespace

// Looks up the panels the profile lists and picks one of four layouts by window width and by which
// of the save and Transfer Pak panels exist. Each path sets g_game_fill_h before drawing the game
// panel, as the global keeps its value from the last frame.
void draw_dashboard(LauncherModel* m, const LauncherTheme& t, float window_width)
{
    const char* const* list = m->profile != nullptr ? m->profile->panels_dashboard : nullptr;
    const LauncherPanel* game = find_composed(list, "game", m);
    const LauncherPanel* ctrl = find_composed(list, "controller", m);
    const LauncherPanel* save = find_composed(list, "save", m);
    const LauncherPanel* tpak = find_composed(list, "tpak", m);
    const LauncherPanel* identity = find_composed(list, "identity", m);
    const float g = t.pad;
    // Measured before the first child window starts, while the available height is still that of
    // the whole page.
    g_game_page_height = ImGui::GetContentRegionAvail().y;
    // Makes the layout's child windows transparent. The pop at the end must be reached on every
    // path, so no branch may return early.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (window_width <= kNarrowMax) {
        dashboard_narrow(m, t, game, ctrl, identity, save, tpak);
    } else if (save != nullptr) {
        g_game_fill_h = false;
        begin_auto_child("dash_l", kLeftColumn, false);
        draw_panel(game, m, t);
        end_auto_child();
        if (ctrl != nullptr) {
            ImGui::SameLine(0, g);
            right_column(m, t, ctrl, identity, save, g);
        }
    } else if (tpak == nullptr) {
        // With nothing below the columns, both can stretch: a child height of 0 takes all the
        // remaining space, and the flag tells the game panel to fill it.
        g_game_fill_h = true;
        ImGui::BeginChild("dash_l", ImVec2(kLeftColumn, 0), false);
        draw_panel(game, m, t);
        ImGui::EndChild();
        ImGui::SameLine(0, g);
        ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
        draw_panel(ctrl, m, t);
        if (identity != nullptr) {
            ImGui::Dummy(ImVec2(0, g));
            identity->draw(m, &t);
        }
        ImGui::EndChild();
    } else {
        // The Transfer Pak panel comes below, so the columns take only the height of their content
        // and leave room for it.
        g_game_fill_h = false;
        begin_auto_child("dash_l", kLeftColumn, false);
        draw_panel(game, m, t);
        end_auto_child();
        ImGui::SameLine(0, g);
        begin_auto_child("dash_r", 0, false);
        draw_panel(ctrl, m, t);
        if (identity != nullptr) {
            ImGui::Dummy(ImVec2(0, g));
            identity->draw(m, &t);
        }
        end_auto_child();
    }
    // Spans the page under both columns. The narrow layout has already drawn this panel, so the
    // width test prevents a second copy.
    if (window_width > kNarrowMax && tpak != nullptr) {
        ImGui::Dummy(ImVec2(0, g));
        tpak->draw(m, &t);
    }
    ImGui::PopStyleColor();
}
