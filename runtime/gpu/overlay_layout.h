// Where every presenter (software, OpenGL, Vulkan) lays the overlays over a window of W x H pixels,
// so that the messages, the volume bar, the rewind strip and the menus look alike on all three: the
// pictures are drawn for a 480-line view and scaled by whole steps of the window's height, and the
// savestate and settings menus cover the whole window.
#pragma once

struct OverlayPlace {
    int x, y, w, h;
};

// The scale of the overlay pictures: 1 below 480 lines, then one more for every 480 lines, at most
// 8; and the margin to the window's edges, 8 pixels a step.
int overlay_scale(int window_h);
int overlay_margin(int window_h);

// A message picture w x h at the top left corner inside the margin.
OverlayPlace overlay_message_place(int window_w, int window_h, int w, int h);
// The volume bar at the right edge inside the margin, centred in height (at the margin when taller).
OverlayPlace overlay_volume_place(int window_w, int window_h, int w, int h);
// The rewind strip across the whole width, raised from the bottom edge by `slide` (0..1) of its
// height; drawn at its own height unless the window is tall enough to scale it.
OverlayPlace overlay_rewind_place(int window_w, int window_h, int w, int h, float slide);
// The menus: the whole window.
OverlayPlace overlay_menu_place(int window_w, int window_h);
