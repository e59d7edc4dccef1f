/*
 * Defines the widescreen switches, with only the backdrop stretch initially on.
 */
#include "runtime/gpu/gpu_ws_switches.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int32_t g_ws_tex_edge_pct = 0;
int32_t ws_nw_phase_backdrop = 0;
int32_t ws_nw_flat_backdrop = 0;
