// The widescreen engine's backdrop gate and the backdrop-stretch switches that the renderers read
// when they draw into a native-wide surface. The debug server is the only writer of the switches.
#pragma once

// Backdrop stretch on (non-zero) or off; initially 1.
extern int g_ws_bd_stretch_on;
// Stretch in percent; 0 or less stretches the framebuffer's width to the whole native-wide surface.
extern int g_ws_bd_stretch_pct;

// Backdrop class of the packet now executing: 0 no, 1 backdrop, 2 textured-polygon edge.
int psx_ws_prim_in_backdrop();
