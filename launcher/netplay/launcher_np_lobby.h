// The netplay page's operations: the local address list, connecting and listing lobbies, the lobby
// error line, joining a listed lobby or a LAN/Direct IP host, creating a lobby, and the actions of
// the page's footer row and its small dialogs. They reach the host only through the model's netplay
// callback record, skip every missing slot, and report what the player must see in `np_status`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/keel_launcher_records.h"

struct LauncherModel;

// Rebuilds the local address list (at most 8, no repeats) and picks the advertised address: the
// preferred one when it is still listed, else the first ("Unavailable" when there is none).
void np_refresh_host_ip(LauncherModel* model);
// Sends the player name, connects when not connected or connecting, asks for the lobby list.
void np_connect_and_list(LauncherModel* model);
// Joins the selected row: a locked row opens the password dialog instead.
void np_join_selected(LauncherModel* model);
// "Join Lobby": joins the selected row with the typed password; true when it joined.
bool np_join_with_password(LauncherModel* model);
// "Join Direct": joins a LAN/Direct IP host at the typed address and port; true when it joined.
bool np_join_direct(LauncherModel* model);
// "Create Lobby": whether its conditions hold (port, advertised address, disc).
bool np_can_create_lobby(const LauncherModel* model);
// Creates the lobby; true when it did (the room opens). Failures are written into `status`.
bool np_create_lobby(LauncherModel* model, char* status, size_t size);
// Picks entry `index` of the address list as the advertised address and saves it.
void np_pick_host_ip(LauncherModel* model, int32_t index);

// The page's per-frame work before it draws: the saved settings on the first visit, the name
// dialog once, the first connect-and-list, the host's pump and errors, a prepared launch, and the
// connection line of the status.
void np_page_frame(LauncherModel* model);
// "Name | Lobby" row text: the name ("Unnamed lobby" when empty) and its [PSX-Link]/[locked] tag.
void np_lobby_row_text(const KeelLauncherCNetplayLobby& row, char* out, size_t size);

// The page frame's netplay actions.
// NETPLAY: the page opens with a fresh connect-and-list.
void np_action_enter_page(LauncherModel* model);
void np_open_name_popup(LauncherModel* model);
void np_name_popup_cancel(LauncherModel* model);
// Stores a non-empty typed name; a lobby name that still follows the old name follows the new one.
bool np_name_popup_save(LauncherModel* model);
void np_action_host_lobby(LauncherModel* model);
void np_action_network_settings(LauncherModel* model);
void np_action_refresh(LauncherModel* model);
void np_network_popup_cancel(LauncherModel* model);
bool np_network_popup_save(LauncherModel* model);
