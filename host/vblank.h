// The per-vblank host callback: one host frame per guest vblank. The GPU calls sdl_vblank_present
// from its vblank event; the body runs everything up to and including the present, then the outer
// callback runs the netplay barrier and pacing, which must follow the present. Main thread only,
// inside guest execution.
#pragma once

struct VblankBodyResult {
    int netplay_frame;  // netplay was active when the pads were taken
    int skip;           // this vblank is not presented so that the guest runs faster
};

void sdl_vblank_present();
VblankBodyResult sdl_vblank_present_body();
