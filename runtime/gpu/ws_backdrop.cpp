#include "runtime/gpu/ws_backdrop.h"

int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;

// The widescreen engine's scene evidence is not part of this build; with the engine in mode 0
// no packet is backdrop.
int psx_ws_prim_in_backdrop() { return 0; }
