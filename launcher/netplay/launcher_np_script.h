// The netplay pages' part of the launcher's script: the player's steps through the Netplay page and
// its room as commands, and the conditions a script awaits between them.
//   view:netplay          the footer's NETPLAY
//   np_name:<name>        the "Player Name" dialog, saved with the name
//   np_host:<port>        "Host Lobby", LAN/Direct IP Only ticked, the port typed, "Create Lobby"
//   np_refresh            "Refresh"
//   np_join:<row>         the Join button of the lobby row shown as <row> ("LAN - Ann's Lobby")
//   np_play               the host's "Play" in the room, when the button is enabled
// Conditions of "await:": lobby=<row> (the list shows the row; Refresh is pressed once a second
// until it does), members=<n> (the room shows at least n players), lan_room=<address:port> (the
// Netplay page shows a LAN lobby's room with that address), match (the launcher leaves for a match,
// which ends the run and so the wait).
#pragma once

struct LauncherModel;

bool np_script_command(LauncherModel* model, const char* command);
int np_script_condition(LauncherModel* model, const char* condition);
