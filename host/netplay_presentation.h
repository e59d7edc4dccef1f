// The netplay presentation flags: set while netplay's CPU-authoritative GPU runs, they hold the
// presenters at scale 1 and keep the renderer choice the session made. The shell resets them at a
// launch and at the return to the lobby; the presenters set them as a session starts. Main thread only.
#pragma once

struct NetplayPresentation {
    // The software GPU is locked on for the session.
    int sw_gpu_locked = 0;
    // OpenGL presents the CPU-authoritative frames.
    int gl_present = 0;
    // The simulation renders at its native scale.
    int sim_native_scale = 0;
};
const NetplayPresentation& netplay_presentation();
NetplayPresentation& netplay_presentation_edit();
bool netplay_presentation_flag_set();
