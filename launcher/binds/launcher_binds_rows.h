// The binds bridge's part for the console rows other than the PlayStation one, each through its
// own store: the N64 row's device fields, the NES row's light gun and camera keys, and what the
// bridge hands to these rows (loading, the texts shown, the edits). Players are 1..8.
#pragma once

#include <cstdint>

struct LauncherModel;

// The N64 row: one field of the player's device (gamepad for a Gamepad player, else keyboard).
void launcher_binds_set_field(LauncherModel* m, int player, int field, int slot, int32_t kind, int32_t value);
// The NES row: the light gun switches and the camera keys.
void launcher_binds_set_zapper(LauncherModel* m, bool mouse, bool crosshair);
void launcher_binds_set_camera(LauncherModel* m, int key, int32_t code);
void launcher_binds_reset_camera(LauncherModel* m);
void launcher_binds_refresh_camera(LauncherModel* m);

namespace launcher_binds_detail {

// The bridge's operations on a row other than the PlayStation one.
void sibling_load(LauncherModel* m, const char* bind_path);
void sibling_reload(LauncherModel* m, int player);
void sibling_set_button(LauncherModel* m, int player, int input, int32_t code);
void sibling_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id, int32_t direction);
void sibling_reset_player(LauncherModel* m, int player);

}  // namespace launcher_binds_detail
