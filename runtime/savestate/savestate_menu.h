// Parts of the savestate menu's overlay that its host loop and tests use beyond savestate.h.
#pragma once

#include <cstdint>

// The first of the three visible slots for a selection: one above it, kept inside the twelve.
int menu_first_visible_slot(int selected);
// Where the views get the hotkey labels of actions 6 to 8 from (null: "F7", "F1", "F6").
void psx_savestate_menu_set_label_source(const char* (*label)(int action));
// What draws the runtime settings menu object into the image (the launcher kit's renderer).
using SavestateMenuRuntimeRenderer = void (*)(void* ui, uint32_t* pixels, int width, int height, int stride_bytes);
void psx_savestate_menu_set_runtime_renderer(SavestateMenuRuntimeRenderer render);
