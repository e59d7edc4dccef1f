/*
 * Defines the menus' shared state, which starts with both menus closed on slot 0.
 */
#include "host/menus/host_menus.h"

#include "runtime/savestate/savestate.h"

int savestate_menu_open = 0;
int savestate_menu_slot = 0;
int savestate_menu_open_key = 0;
int savestate_menu_ignore_toggle_release = 0;
int runtime_settings_menu_open = 0;
int runtime_settings_menu_open_key = 0;

