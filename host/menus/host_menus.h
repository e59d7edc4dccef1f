// The in-game menus as the frame loop opens them: the savestate menu and the runtime settings menu,
// their shared state, and the savestate menu's modal loop.
#pragma once

#include <cstdint>

extern int savestate_menu_open;
extern int savestate_menu_slot;
extern int savestate_menu_open_key;
extern int savestate_menu_ignore_toggle_release;
// Nonzero while the runtime settings menu (or, without a menu object, the controller-route panel)
// shows; the host frame loop runs its pause loop while it is set.
extern int runtime_settings_menu_open;
extern int runtime_settings_menu_open_key;

// Returns when the savestate menu has closed.
void savestate_menu_host_pause_loop();
