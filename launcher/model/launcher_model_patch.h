// The ROM patch of cartridge rows: choosing, toggling and forgetting the patch file, and preparing
// the patched copy in the host's cache before play. The source ROM is never modified. Rows without
// patches (the PlayStation row) are always ready to play.
#pragma once

#include <cstdint>

struct LauncherModel;

void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// 1 ready to play; 0 blocked, with the reason in the patch message.
int32_t launcher_model_prepare_rom_patch(LauncherModel* m);
