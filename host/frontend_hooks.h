// The entry points through which other subsystems steer the host's presentation state: savestate
// and rollback loads, netplay's CPU-authoritative GPU, the widescreen projection, mod frame hooks
// and 60 FPS smoothing. Main thread only.
#pragma once

// The widescreen state and the netplay presentation flags, which the shell sets through here.
#include "host/netplay_presentation.h"
#include "host/ws_projection.h"
#include "mods/mod_plugin_api.h"

// mod_register_frame_hook and psx_smooth_60fps_set belong to the plug-in interface.
// Calls every registered frame hook in registration order.
void mod_run_frame_hooks();
void psx_frontend_on_savestate_notify(int loaded, int slot, int ok);
void psx_frontend_on_savestate_loaded();
int psx_frontend_on_rb_snap_loaded();
void apply_netplay_local_viewport_aspect(int active);
void psx_frontend_netplay_force_sw_gpu();
