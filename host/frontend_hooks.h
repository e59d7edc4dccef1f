// The entry points through which other subsystems steer the host's presentation state: savestate
// and rollback loads, netplay's CPU-authoritative GPU, the widescreen projection, mod frame hooks
// and 60 FPS smoothing. Main thread only.
#pragma once

#include <cstdint>

#include "mods/mod_plugin_api.h"

// Widescreen state.
extern bool g_ws_engaged;
extern int g_ws_native_wide;
extern int g_ws_projection_mode;
extern int g_ws_projection_num;
extern int g_ws_projection_den;
extern uint32_t g_ws_anchor_addr;
extern uint8_t g_ws_hud_sprt;

// Netplay presentation flags.
extern int s_netplay_sw_gpu_locked;
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;
bool netplay_presentation_flag_set();

// Tells the audio pump to re-base its cycle count.
extern int g_audio_cycle_resync;
// The savestate input guard (host ms), read by the pad sampler.
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;
// Arms the input guard: ports show released pads for 90 ms, then until nothing is held, 700 ms at most.
void host_input_guard_arm();

// mod_register_frame_hook and psx_smooth_60fps_set belong to the plug-in interface.
// Calls every registered frame hook in registration order.
void mod_run_frame_hooks();
void psx_frontend_on_savestate_notify(int loaded, int slot, int ok);
void psx_frontend_on_savestate_loaded();
int psx_frontend_on_rb_snap_loaded();
void psx_ws_set_native_wide(int on);
unsigned psx_ws_get_native_wide();
void refresh_widescreen_projection();
void apply_netplay_local_viewport_aspect(int active);
void psx_frontend_netplay_force_sw_gpu();
