// The presentation paths of a frame: how the displayed area is classified (plain 4:3, native
// widescreen, 4:3 inside a wide view, 24-bit movie, netplay split-screen half), which presenter
// shows it, the CPU composition when no GPU path applies, the frame blend, the 24-bit movie margins
// and cut-over, and the adaptive display aspect. Main thread only.
#pragma once

#include <cstdint>

// Present-ring kinds of a frame.
enum PresentKind { kPresentBlank = 0, kPresentPlain = 1, kPresentNativeWide = 2, kPresentWideView43 = 3 };

// A blank frame was shown for the current disabled-display stretch; the next frame must be shown.
extern bool s_disabled_frame_presented;
extern bool s_force_present_after_load;
// 24-bit movie cut-over.
extern int s_d24_prev_mdec;
extern int s_d24_saw_gap;
extern int s_d24_cutover_blank;

// Follows the window's shape when the adaptive view is on (once a vblank, before the present).
void adaptive_display_aspect_tick();
// Presents the displayed area (the vblank body's last part); returns 1 when a present path ran.
int present_displayed_frame();
// Reads PSX_FRAME_BLEND again at the next present (tests).
void present_reload_switches();
// Blackens the ragged right edge of a 24-bit frame (all of it during the cut-over blanking).
void depth24_fix_trailing_margin(uint32_t* pixels, int width, int height, int display_x);
