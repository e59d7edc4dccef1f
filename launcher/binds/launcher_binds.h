// The bridge between the launcher model and the bind stores of the PlayStation row: it loads
// keybinds.ini and input.ini when the launcher opens, turns stored codes into the texts the
// controller screens show, routes every captured key or gamepad input into its store, and keeps
// the players' gamepads, profiles and names in step with input.ini and the connected pads.
// Players are 1..8 unless noted; every operation ignores a null model and other console rows.
#pragma once

#include <cstdint>

#include "launcher/binds/launcher_pad_info.h"

struct LauncherModel;

// Remembers the paths (null or empty: "config.ini" and "keybinds.ini") and loads the stores.
void launcher_binds_load(LauncherModel* m, const char* config_ini_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* m);
void reload_player_display(LauncherModel* m, int player);
// The input.ini beside the keybinds.ini in use.
const char* launcher_binds_input_ini_path();

// Every edit saves its file at once. When the file cannot be saved the old binding stays (in the
// store and in the texts shown) and the model's bind message says so; a saved edit clears it.
void launcher_binds_set_button(LauncherModel* m, int player, int input, int32_t code);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int input, int slot, int32_t code);
void launcher_binds_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id,
                                   int32_t direction);
void launcher_binds_reset_player(LauncherModel* m, int player);
int launcher_binds_wants_pad_capture(const LauncherModel* m, int player);

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
// Player index 0..7 (clamped).
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int position, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

// Every frame: gamepads for the visible Gamepad players, touching input.ini only when a pad's name
// changes what a player shows.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int pad_count);
// Before PLAY: the final assignment, and every used pad saved in input.ini for the runtime.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int pad_count);
