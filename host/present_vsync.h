// Whether the display driver's vsync owns the present cadence, and the swap interval that
// follows for the presenters; the software presenter turns vsync off after slow presents. Main
// thread only.
#pragma once

// Driver vsync may own the cadence only on a display this close to 60 Hz.
inline constexpr double kVsyncCadenceMinHz = 58.8;
inline constexpr double kVsyncCadenceMaxHz = 61.2;

// Set once presents kept taking too long with vsync on.
extern int g_present_vsync_disabled;

int present_vsync_owns_cadence();
int present_effective_swap_interval();
