#include "runtime/gpu/ws_gate.h"

// The widescreen engine's modes and configuration are not part of this build; in mode 0 no frame is
// held at 4:3 and precise NCLIP is not configured.
int gpu_ws_present_native_43() { return 0; }

int gpu_ws_precise_nclip_enabled() { return 0; }
