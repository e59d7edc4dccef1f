// What the binds bridge's PlayStation part and its sibling-row part share.
#pragma once

#include <cstdint>
#include <string>

struct LauncherModel;

namespace launcher_binds_detail {

// The bind file and config.ini the bridge was loaded with (empty bind path: the row's default file).
extern std::string g_launcher_keybinds_path;
extern std::string g_launcher_config_path;

bool row_is(const LauncherModel* m, const char* id);
// Shows the outcome of an edit of a bind file: nothing more when it was saved, else why not.
void note_saved(LauncherModel* m, bool saved, const char* path, const std::string& why);
inline bool psx(const LauncherModel* m) { return row_is(m, "psx"); }

// The rows other than the PlayStation one, each through its own store.
void sibling_load(LauncherModel* m, const char* bind_path);
void sibling_reload(LauncherModel* m, int player);
void sibling_set_button(LauncherModel* m, int player, int input, int32_t code);
void sibling_set_pad_button(LauncherModel* m, int player, int input, int32_t kind, int32_t sdl_id, int32_t direction);
void sibling_reset_player(LauncherModel* m, int player);

}  // namespace launcher_binds_detail
