// The netplay screens of the launcher's page frame: the Netplay page's body and its footer row, the
// "Player Name", "Network Settings", "Host Lobby", "Join Lobby" and "Join Direct" dialogs, and the
// lobby room with its nested dialogs. All of them draw nothing unless netplay is offered, except the
// "Host Lobby" dialog, which shows whenever the footer asked for it.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

inline constexpr float kNetplayNameButtonWidth = 170.0f;

// The Netplay page's body (view 3), once per frame.
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
// The footer row of the Netplay page: "Host Lobby", "Network Settings", "Refresh", "Join Direct"
// (one "Actions" menu in a narrow window).
void draw_netplay_footer_row(LauncherModel* model, const LauncherTheme* theme);
// The header's player-name button on the Netplay page, kNetplayNameButtonWidth wide.
void draw_netplay_name_button(LauncherModel* model, const LauncherTheme* theme);
// Every netplay dialog, in the frame's order: "Player Name", "Network Settings", "Host Lobby",
// "Join Lobby", "Join Direct", then the room.
void draw_netplay_dialogs(LauncherModel* model, const LauncherTheme* theme);

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_room_modal(LauncherModel* model, const LauncherTheme* theme);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char* id, char* text, size_t capacity, const LauncherTheme* theme);
