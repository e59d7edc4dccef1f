// The Netplay page's footer row, the header's player-name button, and the "Player Name", "Network
// Settings", "Join Lobby" and "Join Direct" dialogs.
#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np.h"
#include "launcher/netplay/launcher_np_lobby.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_rules.h"
#include "launcher/netplay/launcher_np_widgets.h"

namespace {

// Sizes are in ImGui units and set the geometry that the footer row and the dialogs share.
constexpr float kFooterRow = 46.0f;
// The wide row needs this much space: Refresh ends at 380 + 120 = 500, and Join Direct starts at
// width - 190, which is 518 at a width of 708. Changing a button's width or x means checking this
// limit again.
constexpr float kNarrowBelow = 708.0f;
constexpr float kActionsWidth = 160.0f;
constexpr float kMenuWidth = 220.0f, kMenuHeight = 168.0f;
constexpr float kHostWidth = 190.0f, kNetworkWidth = 170.0f, kNetworkX = 200.0f, kRefreshWidth = 120.0f;
constexpr float kRefreshX = 380.0f, kJoinDirectWidth = 190.0f;
constexpr float kNameButtonHeight = 34.0f;
constexpr float kButtonWidth = 120.0f, kJoinDirectButton = 140.0f;
constexpr float kNameField = 320.0f, kUrlField = 440.0f, kNetworkPopupWidth = 520.0f;
constexpr float kAddressField = 280.0f, kPortField = 160.0f;
constexpr const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// The model's flag decides whether the dialog exists, and the ImGui popup follows it: once the
// flag is false, a popup still showing is closed here. The edit works on np_name, a scratch copy,
// so the saved name changes only through np_name_popup_save.
void draw_player_name(LauncherModel* m)
{
    if (!m->np_name_popup_open) {
        ui_close_modal_if_open("Player Name");
        return;
    }
    if (!ui_begin_modal("Player Name", 0.0f))
        return;
    ImGui::SetNextItemWidth(kNameField);
    const bool enter = ImGui::InputText("##player_name", m->np_name, sizeof m->np_name,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) {
        np_name_popup_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // An empty name greys out Save, but Enter in the field does not pass through this button.
    // np_name_popup_save therefore tests for an empty name itself and returns false, which leaves
    // the dialog open.
    ImGui::BeginDisabled(m->np_name[0] == '\0');
    const bool save = ImGui::Button("Save", ImVec2(kButtonWidth, 0));
    ImGui::EndDisabled();
    if ((save || enter) && np_name_popup_save(m))
        ImGui::CloseCurrentPopup();
    // ImGui wants EndPopup only after a begin that succeeded, so the early returns above skip it
    // and every path past the begin must reach it, including the one where Cancel was pressed.
    ImGui::EndPopup();
}

// Edits np_lobby_url in place. Cancel reloads the text from the host's callback, while Save hands
// it to the host, writes the settings and asks for a new list. The popup closes only when the save
// function accepts the text.
void draw_network_settings(LauncherModel* m, const LauncherTheme& t)
{
    if (!m->np_network_popup_open) {
        ui_close_modal_if_open("Network Settings");
        return;
    }
    if (!ui_begin_modal("Network Settings", kNetworkPopupWidth))
        return;
    ui_text(t.text_dim, "Lobby server URL");
    ImGui::SetNextItemWidth(kUrlField);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) {
        np_network_popup_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(m->np_lobby_url[0] == '\0');
    const bool save = ImGui::Button("Save", ImVec2(kButtonWidth, 0));
    ImGui::EndDisabled();
    if ((save || enter) && np_network_popup_save(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Asks for the password of the locked row that np_join_selected found. The dialog holds no lobby
// id of its own: np_join_with_password reads the row at np_selected_lobby again when Join is
// pressed.
void draw_join_lobby(LauncherModel* m, const LauncherTheme& t)
{
    if (!m->np_join_password_open) {
        ui_close_modal_if_open("Join Lobby");
        return;
    }
    if (!ui_begin_modal("Join Lobby", 0.0f))
        return;
    ImGui::SetNextItemWidth(kNameField);
    ImGui::InputText("Password", m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
    // A refused join keeps the dialog open, and its reason, such as "Incorrect password.", appears
    // here on the next frame. np_status is shared with the page, so an earlier page message can
    // show here as well.
    if (m->np_status[0] != '\0')
        ui_text(t.warn, m->np_status);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) {
        m->np_join_password_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(kButtonWidth, 0)) && np_join_with_password(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Joins by typed address and port, without a row from the list. np_join_direct builds the lobby id
// from both fields, and on success it clears np_join_direct_open itself, so only Cancel has to
// clear the flag here.
void draw_join_direct(LauncherModel* m, const LauncherTheme& t)
{
    if (!m->np_join_direct_open) {
        ui_close_modal_if_open("Join Direct");
        return;
    }
    if (!ui_begin_modal("Join Direct", 0.0f))
        return;
    // The wrap position is an x inside the window, not a width, so the cursor's x is added.
    // TextWrapped keeps a position that is already pushed, which holds the paragraph to 520 units.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNetworkPopupWidth);
    ImGui::TextWrapped("%s",
                       "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                       "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep "
                       "the waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                       "port-forwarded to the host PC. Online (TesK) lobbies: join from the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ui_text(t.text_dim, "Host IP");
    ImGui::SetNextItemWidth(kAddressField);
    ImGui::InputText("##join_address", m->np_join_address, sizeof m->np_join_address);
    ui_text(t.text_dim, "Port");
    ImGui::SetNextItemWidth(kPortField);
    // CharsDecimal still lets through signs, dots and operators such as "+" or "*", so the text
    // needs the np_port_text_valid test below before it counts as a port.
    ImGui::InputText("##join_port", m->np_join_port, sizeof m->np_join_port, ImGuiInputTextFlags_CharsDecimal);
    ui_text(t.text_dim, "Password (optional)");
    ImGui::SetNextItemWidth(kAddressField);
    ImGui::InputText("##join_password", m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->np_status[0] != '\0')
        ui_text(t.warn, m->np_status);
    if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) {
        m->np_join_direct_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The same two conditions are tested again in np_join_direct, so a change to what counts as
    // joinable has to be made in both places.
    ImGui::BeginDisabled(m->np_join_address[0] == '\0' || !np_port_text_valid(m->np_join_port));
    const bool join = ImGui::Button("Join Direct", ImVec2(kJoinDirectButton, 0));
    ImGui::EndDisabled();
    if (join && np_join_direct(m))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

// Lays the four actions out by hand when there is room and folds them into one popup menu below
// kNarrowBelow. Both forms call the same np_action functions, so an action added to one needs its
// twin in the other.
void draw_netplay_footer_row(LauncherModel* m, const LauncherTheme* theme)
{
    if (np_record(m) == nullptr || theme == nullptr)
        return;
    const float x = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    if (width < kNarrowBelow) {
        if (ImGui::Button("Actions##np_footer", ImVec2(kActionsWidth, kFooterRow)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            // ImGui requires EndChild whatever BeginChild returns, unlike EndPopup, which belongs
            // inside its if. That is why EndChild stands after the block that holds the entries.
            if (ImGui::BeginChild("##np_footer_scroll", ImVec2(kMenuWidth, kMenuHeight), false,
                                  ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
                if (ImGui::Selectable("Host Lobby"))
                    np_action_host_lobby(m);
                if (ImGui::Selectable("Network Settings"))
                    np_action_network_settings(m);
                if (ImGui::Selectable("Refresh"))
                    np_action_refresh(m);
                ui_tooltip(kRefreshTip);
                if (ImGui::Selectable("Join Direct"))
                    m->np_join_direct_open = true;
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    // Each Button moves the cursor to the next line, so the row's y is kept and set again before
    // every further button. The first three sit at fixed offsets from x, and Join Direct is
    // measured back from the right edge.
    const float y = ImGui::GetCursorPosY();
    if (ImGui::Button("Host Lobby", ImVec2(kHostWidth, kFooterRow)))
        np_action_host_lobby(m);
    ImGui::SetCursorPos(ImVec2(x + kNetworkX, y));
    if (ImGui::Button("Network Settings", ImVec2(kNetworkWidth, kFooterRow)))
        np_action_network_settings(m);
    ImGui::SetCursorPos(ImVec2(x + kRefreshX, y));
    if (ImGui::Button("Refresh", ImVec2(kRefreshWidth, kFooterRow)))
        np_action_refresh(m);
    ui_tooltip(kRefreshTip);
    ImGui::SetCursorPos(ImVec2(x + width - kJoinDirectWidth, y));
    if (ImGui::Button("Join Direct", ImVec2(kJoinDirectWidth, kFooterRow)))
        m->np_join_direct_open = true;
}

// Shows the saved name, or a prompt while there is none. A click copies that name into the edit
// buffer through np_open_name_popup; the dialog itself is drawn later by draw_netplay_dialogs.
void draw_netplay_name_button(LauncherModel* m, const LauncherTheme* theme)
{
    if (np_record(m) == nullptr || theme == nullptr)
        return;
    const char* name = m->settings.netplay_name[0] != '\0' ? m->settings.netplay_name : "Set player name";
    // The label is also the button's ImGui id, and here it is text the player typed. The pushed id
    // keeps it from clashing with another widget that has the same label.
    ImGui::PushID("np_name_button");
    if (ImGui::Button(name, ImVec2(kNetplayNameButtonWidth, kNameButtonHeight)))
        np_open_name_popup(m);
    ImGui::PopID();
}

// Each dialog tests its own open flag, so calling them all every frame is what lets a cleared flag
// close its popup.
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr)
        return;
    // The record test is split in two so that the host dialog keeps its place in the order and is
    // still drawn when there is no record.
    if (np_record(m) != nullptr) {
        draw_player_name(m);
        draw_network_settings(m, *theme);
    }
    draw_netplay_host_modal(m, theme);
    if (np_record(m) != nullptr) {
        draw_join_lobby(m, *theme);
        draw_join_direct(m, *theme);
    }
    draw_netplay_room_modal(m, theme);
}
