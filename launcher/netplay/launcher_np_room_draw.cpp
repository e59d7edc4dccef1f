// The "LOBBY" room: the lobby's address, the seats, the BIOS note, the buttons and the seat swap
// question; the "Lobby Mods" and "Lobby Settings" dialogs follow inside it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np.h"
#include "launcher/netplay/launcher_np_lobby_modals.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_room.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

// Opening and closing the room both go by this string, so the two calls must keep sharing it.
constexpr const char* kRoom = "LOBBY";
// Drag source and drop target match on this tag; ImGui limits such type names to 32 characters.
constexpr const char* kSeatPayload = "NETPLAY_MEMBER_SLOT";
constexpr float kRoomWidth = 640.0f;
constexpr float kSeatRow = 42.0f;
constexpr float kHandleWidth = 28.0f;
constexpr float kGripLength = 14.0f, kGripThickness = 1.5f, kGripGap = 4.0f;
// The top offset centres the cell in its row: (42 - 34) / 2 = 4. Changing the row height or the
// cell size means changing it too.
constexpr float kKickCell = 34.0f, kKickTop = 4.0f;
constexpr float kButtonRow = 36.0f;
constexpr float kLeaveWidth = 130.0f, kSettingsWidth = 110.0f, kModsWidth = 110.0f, kPlayWidth = 150.0f;
// Both offsets follow from the button widths with gaps of 10: 130 + 10 = 140 for the second button
// and 140 + 110 + 10 = 260 for the third.
constexpr float kSettingsX = 140.0f, kHostModsX = 260.0f;
constexpr float kTooltipWrap = 360.0f;
constexpr float kPlayHover = 1.15f, kPlayActive = 0.85f;
constexpr float kServerField = 480.0f;
constexpr const char* kKickGlyph = "\u2715";  // a cross the fonts hold: emoji are beyond a 16-bit atlas
// The leading newline puts the note on a line of its own below the BIOS sentence it is appended
// to.
constexpr const char* kBiosSaveNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

const char* const kPortForwardHelp =
    "A direct IP connection from outside your local network needs UDP port forwarding on your router.\n"
    "1. Forward the port shown above (UDP) from your public IP address to this PC's LAN IP address.\n"
    "2. Remote friends use Join Direct with your public IP address and that port.\n"
    "3. Players on your local network keep using the LAN IP address.\n"
    "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

ImVec4 scaled(const LauncherColor& c, float k)
{
    return ImVec4(std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), c.a);
}

// Centres one line of text in a seat row: with a line height of 16 the text starts (42 - 16) / 2 =
// 13 below top. The position is set from the row's saved top, so it does not depend on what was
// drawn before. A null colour means the current style colour.
void row_text(const LauncherColor* c, const char* text, float top)
{
    ImGui::SetCursorPosY(top + (kSeatRow - ImGui::GetTextLineHeight()) * 0.5f);
    if (c != nullptr)
        ui_text(*c, text);
    else
        ImGui::TextUnformatted(text);
}

void draw_address_block(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np)
{
    if (m->np_room_open) {
        // The port text is a default for an endpoint that carries no port.
        char address[64] = {}, port[16] = "7777";
        // The split is at the last colon: "host:9000" shows "host" and "9000", while plain "host"
        // goes whole into the address field beside the default port.
        const char* colon = std::strrchr(m->np_endpoint, ':');
        if (colon != nullptr) {
            std::snprintf(address, sizeof address, "%.*s", int(colon - m->np_endpoint), m->np_endpoint);
            launcher_copy_text(port, sizeof port, colon + 1);
        } else {
            launcher_copy_text(address, sizeof address, m->np_endpoint);
        }
        // Called on every frame the block is drawn, but it returns at once after the first
        // request. It must come before the field below, which shows the text it stores.
        np_room_fetch_public_ip(m);
        if (ImGui::BeginTable("##lobby_lan_conn", 2)) {
            ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 360.0f);
            ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_text(t.text_dim, "LAN IP Address");
            ImGui::TableSetColumnIndex(1);
            ui_text(t.text_dim, "Port");
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // A width of -FLT_MIN makes the field reach the right edge of its table cell.
            ImGui::SetNextItemWidth(-FLT_MIN);
            np_copyable_readonly_input("##lobby_ip", address, sizeof address, &t);
            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(-FLT_MIN);
            np_copyable_readonly_input("##lobby_port", port, sizeof port, &t);
            ImGui::EndTable();
        }
        ui_text(t.text_dim, "Public IP Address");
        if (ImGui::BeginTable("##lobby_public_ip", 2)) {
            ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 440.0f);
            ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthFixed, 36.0f);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::SetNextItemWidth(-FLT_MIN);
            np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, &t);
            ImGui::TableSetColumnIndex(1);
            // The frame height serves as both sides, so the button is square and as tall as the
            // field beside it.
            const float square = ImGui::GetFrameHeight();
            ImGui::Button("?", ImVec2(square, square));
            ui_tooltip(kPortForwardHelp, kTooltipWrap);
            ImGui::EndTable();
        }
    } else {
        ui_text(t.text_dim, "Lobby Server");
        char server[256];
        // The host's URL comes first, then the one stored in the model, then a plain label; an
        // empty string counts as missing at both steps, so the field is not left blank.
        const char* url = np->default_url != nullptr ? np->default_url(np->user) : nullptr;
        launcher_copy_text(server, sizeof server,
                           url != nullptr && url[0] != '\0' ? url
                           : m->np_lobby_url[0] != '\0'     ? m->np_lobby_url
                                                            : "lobby server");
        ImGui::SetNextItemWidth(kServerField);
        np_copyable_readonly_input("##lobby_server", server, sizeof server, &t);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

// Draws three short lines around the centre, at offsets -4, 0 and 4. It goes straight to the draw
// list and submits no item, so the caller's later hover and drag calls still refer to the
// invisible button underneath.
void draw_grip(const ImVec2& min, const ImVec2& max, const LauncherColor& c)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    for (int i = -1; i <= 1; ++i)
        dl->AddLine(ImVec2(cx - kGripLength * 0.5f, cy + float(i) * kGripGap),
                    ImVec2(cx + kGripLength * 0.5f, cy + float(i) * kGripGap), ImGui::GetColorU32(theme_color(c)),
                    kGripThickness);
}

void draw_kick_cell(const KeelLauncherCNetplayCallbacks* np, const NpSeatTable& table, int32_t s, float top)
{
    const bool occupied = table.occupied[s];
    const bool host_seat = occupied && table.members[s].is_host != 0;
    ImGui::SetCursorPosY(top + kKickTop);
    // Shifts the cell by half the width left over: with 48 available, (48 - 34) / 2 = 7.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - kKickCell) * 0.5f);
    if (table.is_host && occupied && !host_seat && np->kick_member != nullptr) {
        // The button has a hidden label, so the row's pushed ID is what tells one kick button from
        // the next. The cross is drawn over it by hand.
        if (ImGui::Button("##kick", ImVec2(kKickCell, kKickCell)))
            np->kick_member(np->user, s);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const ImVec2 size = ImGui::CalcTextSize(kKickGlyph);
        // (a + b) / 2 is the middle of the button; taking off half the text size centres the cross
        // there.
        ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f),
                                            ImGui::GetColorU32(ImGuiCol_Text), kKickGlyph);
        ui_tooltip("Kick player");
        return;
    }
    // Where kicking is not possible, a Dummy of the same size holds the place. It keeps the column
    // aligned and gives the border, the cross and the tooltip an item to attach to, without taking
    // clicks.
    ImGui::Dummy(ImVec2(kKickCell, kKickCell));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding, 0, 1.0f);
    const ImVec2 size = ImGui::CalcTextSize(kKickGlyph);
    dl->AddText(ImVec2((a.x + b.x - size.x) * 0.5f, (a.y + b.y - size.y) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), kKickGlyph);
    // The reasons are tested from the widest to the narrowest. "Kick unavailable" is left for a
    // host looking at a guest when the record has no kick_member.
    ui_tooltip(!table.is_host ? "Only the host can kick"
               : host_seat    ? "Cannot kick the host"
               : occupied     ? "Kick unavailable"
                              : "Open slot");
}

// One row of a seat table: drop target, drag grip, seat, player, status, latency and kick.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                         const NpSeatTable& table, int32_t s)
{
    const KeelLauncherCNetplayMember& r = table.members[s];
    const bool occupied = table.occupied[s];
    // Every row uses the same widget labels, so the seat number is pushed to keep their IDs apart.
    // The PopID at the end must be reached on every path.
    ImGui::PushID(s);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kSeatRow);
    ImGui::TableSetColumnIndex(0);
    // Saved before the Selectable moves the cursor down; the handle and the texts in the other
    // cells are placed from it.
    const float top = ImGui::GetCursorPosY();
    // An invisible surface across all columns, so a drop is accepted anywhere on the row. Allowing
    // overlap lets the drag handle and the kick button on top of it still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0.0f, kSeatRow));
    // ImGui ties the drop target to the last item, so this must follow the Selectable before
    // another item is submitted.
    if (ImGui::BeginDragDropTarget()) {
        // The size test guards the memcpy below, which reads exactly one int32_t.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kSeatPayload); p != nullptr && p->DataSize == 4) {
            int32_t from = -1;
            std::memcpy(&from, p->Data, sizeof from);
            // The table is this frame's snapshot and is not changed by the drop, so the rows go on
            // showing the old seats until the next read.
            np_room_drop(m, table, from, s);
        }
        ImGui::EndDragDropTarget();
    }
    // Goes back to the row's top, so the handle lies over the Selectable instead of below it.
    ImGui::SetCursorPosY(top);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(kHandleWidth, kSeatRow));
    const bool draggable = np_room_can_drag(m, table, s);
    draw_grip(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), draggable ? t.text_dim : t.border);
    if (draggable) {
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Like the hover test, this refers to the handle, the last item submitted; a drag
        // therefore starts from the grip and not from the rest of the row.
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            // ImGui copies the payload bytes, so passing the address of a parameter is fine even
            // though the drag outlives this call.
            ImGui::SetDragDropPayload(kSeatPayload, &s, sizeof s);
            ImGui::Text("P%d", s + 1);
            ImGui::SameLine();
            ImGui::TextUnformatted(r.name);
            ImGui::SameLine();
            ui_text(t.ok, r.is_host != 0 ? "Host" : "Connected");
            ImGui::EndDragDropSource();
        }
    }

    char text[64];
    ImGui::TableSetColumnIndex(1);
    std::snprintf(text, sizeof text, "P%d", s + 1);
    row_text(nullptr, text, top);
    ImGui::TableSetColumnIndex(2);
    if (occupied)
        row_text(nullptr, r.name, top);
    else
        row_text(&t.text_dim, "Open slot", top);
    ImGui::TableSetColumnIndex(3);
    if (occupied) {
        row_text(&t.ok, r.is_host != 0 ? "Host" : "Connected", top);
        // The tooltip belongs to the status text just drawn. Preference and possession are
        // separate facts: a player who does not prefer OpenBIOS and has no dump reads "BIOS:
        // SCPH-1001 (no SCPH dump)".
        if (r.bios_known != 0) {
            char bios[64];
            std::snprintf(bios, sizeof bios, "BIOS: %s%s", r.prefers_openbios != 0 ? "OpenBIOS" : "SCPH-1001",
                          r.has_scph != 0 ? "" : " (no SCPH dump)");
            ui_tooltip(bios);
        }
    } else {
        row_text(&t.text_dim, "Waiting", top);
    }
    ImGui::TableSetColumnIndex(4);
    // A dash stands for an open seat, the player's own row or a negative latency; 0 is a real
    // reading and shows as "0 ms".
    if (!occupied || r.is_self != 0 || r.latency_ms < 0) {
        row_text(&t.text_dim, "—", top);
    } else {
        std::snprintf(text, sizeof text, "%d ms", r.latency_ms);
        row_text(nullptr, text, top);
    }
    ImGui::TableSetColumnIndex(5);
    draw_kick_cell(np, table, s, top);
    ImGui::PopID();
}

// Draws the seats from first up to but not including end. The seat index stays that of the whole
// lobby, so a table for 2 to 4 is labelled P3 and P4 and its drops name the right seats.
void draw_seat_table(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                     const NpSeatTable& table, const char* id, int32_t first, int32_t end)
{
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
    // The one stretching column: it takes the width the fixed ones leave.
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
    for (int32_t s = first; s < end; ++s)
        draw_lobby_seat_row(m, t, np, table, s);
    ImGui::EndTable();
}

void draw_seats(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                const NpSeatTable& table)
{
    // The link layout reads seats 2 and 3 and draws two tables of two, so it needs at least four
    // seats. Given those, either a lobby kind of 1 or a host that reports the link as available
    // selects it.
    const bool link = table.seat_count >= 4 &&
                      ((np->lobby_kind_get != nullptr && np->lobby_kind_get(np->user) == 1) ||
                       (np->psx_link_available != nullptr && np->psx_link_available(np->user) != 0));
    if (!link) {
        draw_seat_table(m, t, np, table, "lobby_players", 0, table.seat_count);
        return;
    }
    ui_text(t.accent, "PSX-Link lobby");
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted(" — two linked consoles, 2 players each");
    ui_text(t.text_dim, "Console A — Players 1 & 2");
    // Each half has its own table ID, so ImGui keeps their state apart.
    draw_seat_table(m, t, np, table, "lobby_players_a", 0, 2);
    ui_text(t.text_dim, "Console B — Players 3 & 4");
    draw_seat_table(m, t, np, table, "lobby_players_b", 2, 4);
    if (!table.occupied[2] && !table.occupied[3])
        ui_text(t.text_dim, "Console B is empty — the match will start as a standard 2-player race.");
}

// Words the result of np_room_bios_note. The warning colour is kept for the case where a player's
// missing BIOS decides the session; the two cases in which the host's choice stands use the ok
// colour.
void draw_bios_note(const LauncherTheme& t, const NpSeatTable& table)
{
    char note[256];
    switch (np_room_bios_note(table)) {
    case kNpBiosNoNote:
        return;
    case kNpBiosHostOpenBios:
        std::snprintf(note, sizeof note, "Host has selected OpenBIOS for this session.%s", kBiosSaveNote);
        ui_text_wrapped(t.ok, note);
        return;
    case kNpBiosAllScph:
        std::snprintf(note, sizeof note, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s",
                      kBiosSaveNote);
        ui_text_wrapped(t.ok, note);
        return;
    case kNpBiosSomeLack:
        std::snprintf(note, sizeof note,
                      "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
                      kBiosSaveNote);
        ui_text_wrapped(t.warn, note);
        return;
    }
}

void draw_buttons(LauncherModel* m, const LauncherTheme& t, const NpSeatTable& table)
{
    // Each button moves the cursor to a new line, so the row's origin is kept and the later
    // buttons are placed from it.
    const float x = ImGui::GetCursorPosX(), y = ImGui::GetCursorPosY();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button("Leave Lobby", ImVec2(kLeaveWidth, kButtonRow));
    // Popped before the click is handled, so the early return below leaves the style stack
    // balanced.
    ImGui::PopStyleColor(4);
    if (leave) {
        // Returning after the leave keeps the other buttons from acting on a room that has just
        // been left. The caller still draws the rest of this frame from the snapshot.
        np_room_leave(m);
        ImGui::CloseCurrentPopup();
        return;
    }
    if (table.is_host) {
        ImGui::SetCursorPos(ImVec2(x + kSettingsX, y));
        if (ImGui::Button("Settings", ImVec2(kSettingsWidth, kButtonRow)))
            np_room_open_settings(m);
    }
    if (m->mods != nullptr) {
        // A guest has no Settings button, so the mods button moves into its place at 140 instead
        // of 260.
        ImGui::SetCursorPos(ImVec2(x + (table.is_host ? kHostModsX : kSettingsX), y));
        if (ImGui::Button(table.is_host ? "Mods" : "View Mods", ImVec2(kModsWidth, kButtonRow)))
            m->np_mods_open = true;
        // The first text takes precedence for host and guest alike: if the match runs no mods,
        // neither is told that picking or viewing them affects it.
        ui_tooltip(!np_room_match_runs_mods(m) ? kNoModsInMatch
                   : table.is_host             ? "Pick the mods everyone in this lobby will run"
                                               : "See the mods the host has enabled for this lobby");
    }
    if (!table.is_host)
        return;
    // Right-aligns Play: with 620 available it starts at x + 620 - 150 = x + 470. In a window
    // narrower than the button the next line stops it at x, so it does not slide off to the left.
    ImGui::SetCursorPos(ImVec2(x + ImGui::GetContentRegionAvail().x - kPlayWidth, y));
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
    // Two players are the minimum, and the host is not counted among the unconfirmed. A host with
    // one guest who is not ready is blocked; once that guest is ready, Play opens.
    const bool blocked = table.occupied_count < 2 || table.unconfirmed_count > 0;
    ImGui::PushStyleColor(ImGuiCol_Button, theme_color(t.ok));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, scaled(t.ok, kPlayHover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, scaled(t.ok, kPlayActive));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::BeginDisabled(blocked);
    const bool play = ImGui::Button("▶ Play", ImVec2(kPlayWidth, kButtonRow));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    // The missing player is named first, since a host alone has nobody to wait for.
    if (blocked)
        ui_tooltip(table.occupied_count < 2 ? "Waiting for another player to join"
                                            : "Waiting for every player to install this lobby's mods");
    if (play)
        np_room_play(m);
}

void draw_plan_line(LauncherModel* m, const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np,
                    const NpSeatTable& table)
{
    // Without a mod provider or a mod plan there is nothing to confirm, so the whole block is left
    // out, the closing advice included.
    if (m->mods == nullptr || np->lobby_mod_plan_count == nullptr)
        return;
    if (np->lobby_mod_plan_count(np->user) < 1) {
        ui_text(t.text_dim, "No mods required — vanilla match.");
    } else if (table.unconfirmed_count > 0) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Waiting on: %s — this lobby's mods are not confirmed installed there yet. They can open 'View "
                      "Mods' to download them from the host. The match cannot start until then.",
                      table.unconfirmed[0] != '\0' ? table.unconfirmed : "another player");
        ui_text_wrapped(t.warn, text);
    } else {
        ui_text_wrapped(t.ok, "All players have this lobby's mods installed and are ready.");
    }
    ui_text_wrapped(t.text_dim, "Mods are code that runs on your machine. Only download them from a host you trust.");
}

void draw_swap(const LauncherTheme& t, const KeelLauncherCNetplayCallbacks* np)
{
    // The question stays up for as long as the host reports an incoming request; the name and seat
    // are asked for again on each frame.
    if (np->swap_incoming != nullptr) {
        char name[64] = {};
        int32_t seat = -1;
        if (np->swap_incoming(np->user, name, int32_t(sizeof name), &seat) != 0) {
            name[sizeof name - 1] = '\0';
            if (ui_begin_modal("Swap seats?", 0.0f)) {
                ImGui::Text("%s wants to swap seats with you.", name[0] != '\0' ? name : "Another player");
                // A seat left at -1 means the host named none, and the line is dropped. Seat 2
                // reads as P3.
                if (seat >= 0) {
                    char where[64];
                    std::snprintf(where, sizeof where, "They are in P%d; you would move there.", seat + 1);
                    ui_text(t.text_dim, where);
                }
                // Without swap_answer a click neither answers nor closes the question.
                if (ImGui::Button("Swap", ImVec2(120.0f, 0)) && np->swap_answer != nullptr) {
                    np->swap_answer(np->user, 1);
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SameLine();
                if (ImGui::Button("Keep my seat", ImVec2(140.0f, 0)) && np->swap_answer != nullptr) {
                    np->swap_answer(np->user, 0);
                    ImGui::CloseCurrentPopup();
                }
                ImGui::EndPopup();
            }
        } else {
            // The request went away without an answer here, so a question still open is closed.
            ui_close_modal_if_open("Swap seats?");
        }
    }
    if (np->swap_status == nullptr)
        return;
    // 1 is a request still waiting. -1 is a refusal and stays on screen until the player presses
    // OK. 2 is cleared at once without a text. Other values show nothing.
    switch (np->swap_status(np->user)) {
    case 1:
        ui_text(t.text_dim, "Waiting for the other player to accept the seat swap…");
        break;
    case -1:
        ui_text(t.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->swap_status_clear != nullptr)
            np->swap_status_clear(np->user);
        break;
    case 2:
        if (np->swap_status_clear != nullptr)
            np->swap_status_clear(np->user);
        break;
    default:
        break;
    }
}

}  // namespace

void draw_netplay_room_modal(LauncherModel* m, const LauncherTheme* theme)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || theme == nullptr)
        return;
    // Runs before the popup is begun, so host callbacks, errors and a prepared launch are handled
    // even when the popup is not showing. When the lobby is gone, the popup is closed instead of
    // drawn.
    if (!np_room_frame(m)) {
        ui_close_modal_if_open(kRoom);
        return;
    }
    // EndPopup at the bottom pairs with a successful begin, so a failed one has to return here.
    if (!ui_begin_modal(kRoom, kRoomWidth, nullptr, ImGuiWindowFlags_NoMove))
        return;
    const LauncherTheme& t = *theme;
    draw_address_block(m, t, np);
    if (m->mods != nullptr) {
        char summary[256];
        np_room_mods_summary(m, summary, sizeof summary);
        // The colour depends on an exact match with the text np_room_mods_summary writes;
        // rewording it there without changing it here would show a vanilla match in the link
        // colour.
        ui_text(std::strcmp(summary, "Mods: vanilla match.") == 0 ? t.text_dim : t.link, summary);
    }
    // Drawn before the seats and buttons, so a message set by a drop or by Play appears on the
    // next frame.
    if (m->np_status[0] != '\0')
        ui_text(t.warn, m->np_status);
    NpSeatTable table;
    // Read once after the pump and shared by everything below, so the seats, the BIOS note, the
    // Play button and the plan line agree within a frame.
    np_room_read_seats(m, &table);
    draw_seats(m, t, np, table);
    draw_bios_note(t, table);
    draw_buttons(m, t, table);
    draw_plan_line(m, t, np, table);
    draw_swap(t, np);
    // Both dialogs are drawn before the room's EndPopup, so they nest inside the room instead of
    // replacing it.
    draw_lobby_mods_modal(m, theme, table.is_host);
    draw_lobby_settings_modal(m, theme, table.is_host);
    ImGui::EndPopup();
}
