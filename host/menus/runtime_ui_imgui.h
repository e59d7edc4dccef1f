// Draws the open runtime settings menu with Dear ImGui, beside the software renderer that the program
// uses: the same menu model, a theme from the same palettes, two panes (or one in the large, touch
// layout), item rows with their values, range buttons and the text edit field. Nothing in this
// program calls it; a host with a Dear ImGui frame calls it between NewFrame and Render.
#pragma once

#include "host/menus/keel_runtime_ui.h"

// Nothing when the menu is null or closed, or no Dear ImGui context exists. Lowers the status timer
// by one when the status shows.
void keel_runtime_ui_render_imgui(KeelRuntimeUi* ui);
