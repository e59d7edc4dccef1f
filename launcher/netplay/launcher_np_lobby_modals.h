// The room's nested dialogs: "Lobby Mods" (the host picks the features everyone runs, a guest sees
// the host's plan; where matches run without mods it says so, and the host's switches are those of
// the player's own games) and "Lobby Settings" (the host's rollback, input delay, prediction and multitap
// analog). Drawn inside the room, after its own contents.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme* theme, bool is_host);
void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme* theme, bool is_host);
