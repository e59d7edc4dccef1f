/*
 * Holds the menus' shared flags; either pause loop only resets its own menu's state and returns,
 * so control goes straight back to the caller.
 */
#include "host/host_menus.h"

#include "runtime/savestate/savestate.h"

int savestate_menu_open = 0;
int savestate_menu_slot = 0;
int savestate_menu_open_key = 0;
int savestate_menu_ignore_toggle_release = 0;
int runtime_settings_menu_open = 0;
int runtime_settings_menu_open_key = 0;
KeelRuntimeUi* g_runtime_settings_ui = nullptr;
KeelRuntimeUi* g_runtime_ui_context = nullptr;

KeelRuntimeUi* keel_runtime_ui_create_standard(const KeelRuntimeUiConfig* /*config*/) { return nullptr; }
void keel_runtime_ui_open(KeelRuntimeUi* /*ui*/) {}

void runtime_settings_menu_close()
{
    runtime_settings_menu_open = 0;
    runtime_settings_menu_open_key = 0;
    runtime_settings_menu_sync_overlay();
}

void runtime_settings_menu_sync_overlay() {}

void savestate_menu_host_pause_loop()
{
    savestate_menu_open = 0;
    savestate_menu_ignore_toggle_release = 0;
    // Passes 0 on to the savestate runtime along with the unchanged slot number, so closing does
    // not alter the selected slot.
    psx_savestate_menu_set_state(0, savestate_menu_slot);
}

void runtime_settings_menu_host_pause_loop() { runtime_settings_menu_close(); }
