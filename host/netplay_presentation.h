// The netplay presentation flags: set while netplay's CPU-authoritative GPU runs, they hold the
// presenters at scale 1 and keep the renderer choice the session made. Main thread only.
#pragma once

// The software GPU is locked on for the session.
extern int s_netplay_sw_gpu_locked;
// OpenGL presents the CPU-authoritative frames.
extern int s_netplay_gl_present;
// The simulation renders at its native scale.
extern int s_netplay_sim_native_scale;
bool netplay_presentation_flag_set();
