// The Netplay page's body (the lobby list) and the "Host Lobby" dialog.
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_media.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np.h"
#include "launcher/netplay/launcher_np_lobby.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_rules.h"
#include "launcher/netplay/launcher_np_settings_file.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

constexpr float kRowHeight = 48.0f;
// The top offset centres the button in its row: (48 - 30) / 2 = 9. Change it together with either
// height.
constexpr float kJoinWidth = 72.0f, kJoinHeight = 30.0f, kJoinTop = 9.0f;
constexpr float kCellPadX = 14.0f, kCellPadY = 6.0f;
constexpr float kHostWidth = 520.0f;
constexpr float kFieldWide = 430.0f;
constexpr float kKindWidth = 220.0f;
constexpr float kSeatsWidth = 140.0f;
constexpr float kCancelWidth = 120.0f, kCreateWidth = 150.0f;
constexpr float kFrameDim = 0.65f;
constexpr int kRowTextBytes = 96;
constexpr int kComboItemBytes = 160;

// Kept between frames so that a failed creation stays readable while the dialog is open. It is
// emptied whenever the dialog is closed, cancelled or not drawn.
char host_create_status[160];

void cell_text_centered(const LauncherColor* c, const char* text)
{
    // Moves down from the current cursor, which must be at the top of the cell: a 16-pixel text
    // line in a 48-pixel row shifts by 16. A null colour means the default text colour.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f);
    if (c != nullptr)
        ui_text(*c, text);
    else
        ImGui::TextUnformatted(text);
}

void draw_lobby_row(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np, int32_t i)
{
    KeelLauncherCNetplayLobby row{};
    // Leaves before anything is pushed or a table row is begun, so an entry the host cannot supply
    // leaves no gap and nothing to pop.
    if (np->list_get == nullptr || np->list_get(np->user, i, &row) == 0)
        return;
    ImGui::PushID(i);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    // Remembered because the selectable below moves the cursor past the row; the name and the Join
    // button are both placed from this height.
    const float top = ImGui::GetCursorPosY();
    // The selectable covers the whole row, and the overlap flag lets the Join button in the last
    // column still receive its own clicks.
    if (ImGui::Selectable("##lobby_row", i == m->np_selected_lobby,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0.0f, kRowHeight))) {
        m->np_selected_lobby = i;
        // The old error goes before the join runs, since the join may write a new one.
        m->np_status[0] = '\0';
        // With the double-click flag the selectable fires on the first click as well, so one click
        // selects and the second joins.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            np_join_selected(m);
    }
    ImGui::SameLine();
    // SameLine and the saved height bring the cursor back, so the text is drawn over the
    // selectable, not under it.
    ImGui::SetCursorPosY(top);
    char text[kRowTextBytes];
    np_lobby_row_text(row, text, sizeof text);
    cell_text_centered(nullptr, text);

    // One byte longer than the field and zeroed, so the copy is terminated even when the game name
    // fills the field completely.
    char game[sizeof row.game + 1] = {};
    std::memcpy(game, row.game, sizeof row.game);
    ImGui::TableSetColumnIndex(1);
    cell_text_centered(&t.text_dim, game[0] != '\0' ? game : "—");
    ImGui::TableSetColumnIndex(2);
    char players[32];
    std::snprintf(players, sizeof players, "%d / %d", row.players, row.max_players);
    cell_text_centered(nullptr, players);
    ImGui::TableSetColumnIndex(3);
    // A negative latency stands for unknown and shows as a dash; 0 is a real value and shows as "0
    // ms".
    if (row.latency_ms < 0) {
        cell_text_centered(&t.text_dim, "—");
    } else {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%d ms", row.latency_ms);
        cell_text_centered(nullptr, ms);
    }
    ImGui::TableSetColumnIndex(4);
    ImGui::SetCursorPosY(top + kJoinTop);
    // Centres the button across the cell: with 88 pixels available, (88 - 72) * 0.5 = 8 on the
    // left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - kJoinWidth) * 0.5f);
    ImGui::BeginDisabled(launcher_model_netplay_disc_ok(m) == 0);
    if (ImGui::Button("Join", ImVec2(kJoinWidth, kJoinHeight))) {
        // The join acts on the selected row, so the button must select its own row first.
        m->np_selected_lobby = i;
        m->np_status[0] = '\0';
        np_join_selected(m);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

void draw_lobby_table(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np)
{
    // Pushed before the table begins and popped after it, whether or not BeginTable succeeds;
    // EndTable belongs to the success case alone.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kCellPadX, kCellPadY));
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        // The two stretch columns share the width left by the three fixed ones as 1.0 to 0.7, so
        // 340 spare pixels split into 200 and 140.
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Game", ImGuiTableColumnFlags_WidthStretch, 0.7f);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 72.0f);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 88.0f);
        ImGui::TableHeadersRow();
        const int32_t count = np->list_count != nullptr ? np->list_count(np->user) : 0;
        if (count <= 0) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);
            ImGui::TableSetColumnIndex(0);
            // Wrapped in its column, so a narrow window shows all of it.
            ImGui::PushTextWrapPos(0.0f);
            cell_text_centered(nullptr, "No lobbies yet - host one.");
            ImGui::PopTextWrapPos();
        }
        // Does not run for a zero or negative count, which the placeholder row above has already
        // handled.
        for (int32_t i = 0; i < count; ++i)
            draw_lobby_row(m, t, np, i);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The "Max Players" row: 2 up to the game's bound, locked when the game or the lobby type fixes it.
void draw_max_players(LauncherModel* m, const LauncherTheme& t, bool kind_row, bool psx_link)
{
    const int32_t bound = np_seat_fallback(m->max_players);
    // Clamped each frame before it is shown: with a bound of 4, a stored 8 becomes 4 and a stored
    // 1 becomes 2.
    m->np_max_seats = m->np_max_seats < 2 ? 2 : (m->np_max_seats > bound ? bound : m->np_max_seats);
    ui_text(t.text_dim, "Max Players");
    // A lobby type row fixes the seats even for games with more players, because the type has
    // already written the count.
    const bool locked = m->max_players <= 2 || kind_row;
    ImGui::SetNextItemWidth(kSeatsWidth);
    ImGui::BeginDisabled(locked);
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->np_max_seats);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int32_t n = 2; n <= bound; ++n) {
            char item[16];
            std::snprintf(item, sizeof item, "%d", n);
            const bool selected = n == m->np_max_seats;
            if (ImGui::Selectable(item, selected))
                m->np_max_seats = n;
            if (selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (locked) {
        ImGui::SameLine();
        // The reason follows the lock: a linked lobby is set by its type, a standard one by the
        // single console, and without a type row the game itself seats two.
        ui_text(t.text_dim, kind_row ? (psx_link ? "(set by lobby type)" : "(one console seats 2)")
                                     : "(this game is 2-player)");
    }
}

// The "Lobby Type" row, only where the host offers linked consoles.
void draw_lobby_kind(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                     bool* psx_link)
{
    ui_text(t.text_dim, "Lobby Type");
    static constexpr const char* kKinds[] = {"Standard — 1 console, 2 players", "PSX-Link — 2 consoles, 4 players"};
    // Any answer other than 1 becomes 0, which keeps the index inside the two-entry table.
    const int32_t kind = np->lobby_kind_get != nullptr && np->lobby_kind_get(np->user) == 1 ? 1 : 0;
    ImGui::SetNextItemWidth(kKindWidth);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind])) {
        for (int32_t k = 0; k < 2; ++k)
            if (ImGui::Selectable(kKinds[k], k == kind) && np->lobby_kind_set != nullptr)
                np->lobby_kind_set(np->user, k);
        ImGui::EndCombo();
    }
    *psx_link = np->lobby_kind_get != nullptr && np->lobby_kind_get(np->user) == 1;
    // The kind was read again after the combo, so a new choice changes the hint and the seats in
    // the same frame, and a choice the host did not take is not shown as taken.
    if (*psx_link) {
        ImGui::SameLine();
        ui_text(t.text_dim, "P1/P2 on console A, P3/P4 on console B");
    }
    // Overwrites the seat count each frame, so this row must be drawn before "Max Players", which
    // displays it.
    m->np_max_seats = *psx_link ? 4 : 2;
}

void draw_host_address(LauncherModel* m, const LauncherTheme& t)
{
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_None))
        return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui_text(t.text_dim, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    ui_text(t.text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A tiny negative width is ImGui's way to stretch an item to the right edge of its cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // With no address or just one there is nothing to choose, so the field is a read-only text
    // that can still be copied.
    if (m->np_address_count < 2) {
        np_copyable_readonly_input("##host_ip", m->np_host_ip, sizeof m->np_host_ip, &t);
    } else {
        // Falls back to the first entry in the preview when the advertised address matches none;
        // the model is not changed by this.
        int32_t current = 0;
        for (int32_t i = 0; i < m->np_address_count; ++i)
            if (std::strcmp(m->np_addresses[i].address, m->np_host_ip) == 0)
                current = i;
        // Serves the preview and the items alike, so they read the same: the label with the
        // address in brackets, or the bare address when the label is empty.
        auto label = [&](int32_t i, char* out, size_t size) {
            const KeelLauncherCNetplayLocalAddress& a = m->np_addresses[i];
            if (a.label[0] != '\0')
                std::snprintf(out, size, "%s (%s)", a.label, a.address);
            else
                std::snprintf(out, size, "%s", a.address);
        };
        char preview[kComboItemBytes];
        label(current, preview, sizeof preview);
        if (ImGui::BeginCombo("##host_ip", preview)) {
            for (int32_t i = 0; i < m->np_address_count; ++i) {
                char item[kComboItemBytes];
                label(i, item, sizeof item);
                // The index is the id, so two entries with the same text stay separate choices.
                ImGui::PushID(i);
                if (ImGui::Selectable(item, i == current))
                    np_pick_host_ip(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The filter limits the characters but does not prove a valid port; np_can_create_lobby
    // decides that.
    ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saved once when the edit ends, not at each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit())
        np_network_settings_save(m);
    ImGui::EndTable();
}

}  // namespace

void np_copyable_readonly_input(const char* id, char* text, size_t capacity, const LauncherTheme* theme)
{
    const LauncherColor& f = theme->control;
    // The control colour darkened by the factor with its alpha kept: 0.40 becomes 0.26. Using it
    // for the idle, hovered and active frame keeps the field from reacting like an editable one.
    const ImVec4 frame(f.r * kFrameDim, f.g * kFrameDim, f.b * kFrameDim, f.a);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(theme->text_dim));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    // ImGui takes a writable buffer even here; the read-only flag blocks edits but leaves
    // selecting and copying.
    ImGui::InputText(id, text, capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void draw_netplay(LauncherModel* m, const LauncherTheme* theme)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || theme == nullptr)
        return;
    // Runs before any drawing because it may change the status line, which this same frame then
    // shows.
    np_page_frame(m);
    const LauncherTheme& t = *theme;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("netplay_lobbies", ImVec2(0, 0), false)) {
        ui_text(t.link, "LOBBIES");
        if (m->np_status[0] != '\0')
            ui_text(t.warn, m->np_status);
        ImGui::Spacing();
        draw_lobby_table(m, t, np);
    }
    // Stands outside the `if`, as ImGui wants EndChild whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* theme)
{
    constexpr const char* kName = "Host Lobby";
    // Needs a call each frame even while closed: this branch removes a leftover popup and clears
    // the last failure, so the next opening starts without it.
    if (m == nullptr || theme == nullptr || !m->np_host_modal_open) {
        host_create_status[0] = '\0';
        ui_close_modal_if_open(kName);
        return;
    }
    if (!ui_begin_modal(kName, kHostWidth)) {
        host_create_status[0] = '\0';
        return;
    }
    const LauncherTheme& t = *theme;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    ui_text(t.text_dim, "Lobby name");
    ImGui::SetNextItemWidth(kFieldWide);
    ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name);

    // The lobby type row needs a host that offers linked consoles. This test also proves `np` is
    // not null for draw_lobby_kind, which does not check.
    const bool kind_row = np != nullptr && np->psx_link_available != nullptr && np->psx_link_available(np->user) != 0;
    bool psx_link = false;
    if (kind_row)
        draw_lobby_kind(m, t, np, &psx_link);
    draw_max_players(m, t, kind_row, psx_link);

    // Toggling the box either way looks up the addresses, but only while the list is still empty,
    // so an existing choice is not disturbed.
    if (ImGui::Checkbox("LAN/Direct IP Only", &m->np_lan_only) && m->np_address_count == 0)
        np_refresh_host_ip(m);
    draw_host_address(m, t);
    ui_text(t.text_dim, "Password (optional)");
    ImGui::SetNextItemWidth(kFieldWide);
    ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password,
                     ImGuiInputTextFlags_Password);

    if (ImGui::Button("Cancel", ImVec2(kCancelWidth, 0))) {
        m->np_host_modal_open = false;
        host_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!np_can_create_lobby(m));
    // The click is kept and acted on later, so the disabled block is closed and the tooltip still
    // follows its button directly.
    const bool create = ImGui::Button("Create Lobby", ImVec2(kCreateWidth, 0));
    ImGui::EndDisabled();
    // Explains a button greyed out by the disc check, preferring the model's own detail over the
    // general sentence.
    if (launcher_model_netplay_disc_ok(m) == 0)
        ui_tooltip(m->disc_detail[0] != '\0' ? m->disc_detail : "Mount the supported .cue dump for netplay.");
    // On failure the dialog stays open with its fields intact, and the reason written into the
    // buffer is drawn just below in the same frame.
    if (create && np_create_lobby(m, host_create_status, sizeof host_create_status))
        ImGui::CloseCurrentPopup();
    if (host_create_status[0] != '\0')
        ui_text(t.warn, host_create_status);
    ImGui::EndPopup();
}
