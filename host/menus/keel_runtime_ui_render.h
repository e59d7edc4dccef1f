// Draws the open runtime settings menu into a caller-owned 32-bit ARGB image (0xAARRGGBB) with the
// built-in 5x7 font, so that any presenter can lay it over the game as a texture. Allocates nothing
// and writes only inside the image.
#pragma once

#include <cstdint>

#include "host/menus/keel_runtime_ui.h"

// Draws over the image's current content; nothing for a null or closed menu, a null image, a size
// of 0 or less, or a stride below 4 x width. Lowers the status timer when the status line shows.
void keel_runtime_ui_render_argb8888(KeelRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride_bytes);

// The menu's scale unit for an image height: height / 224, at least 1.
int keel_runtime_ui_render_unit(int height);
