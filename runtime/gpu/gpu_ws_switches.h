// The widescreen switches the renderers read on every primitive: plain words that the widescreen
// engine and its debug commands set. They sit below the renderer backend table, so the software
// renderer reads them without reaching the GPU core above it. Emulation thread only.
#pragma once

#include <cstdint>

// Backdrop stretch on (non-zero) or off; initially 1.
extern int g_ws_bd_stretch_on;
// Stretch in percent; 0 or less stretches the framebuffer's width to the whole native-wide surface.
extern int g_ws_bd_stretch_pct;
// Textured-edge stretch in percent (0: the backdrop's stretch).
extern int32_t g_ws_tex_edge_pct;
// Flags (0 or 1): the backdrop gate decides what the OpenGL wide pass stretches; lines stretch
// as flat backdrop.
extern int32_t ws_nw_phase_backdrop;
extern int32_t ws_nw_flat_backdrop;
inline int gpu_ws_nw_flat_backdrop_enabled() { return ws_nw_flat_backdrop; }
