// The words of precise interrupt slicing and of the lockstep record/replay that the guest core's
// cycle and cache accounting consult. Slicing and lockstep are not built yet: all of them stay 0.
#pragma once

#include <cstdint>

inline int32_t g_psx_precise_slice = 0;  // 1 when slicing is on (generated code tests it at block starts)
inline int32_t g_precise_mode = 0;       // 1 while a slice runs
inline int32_t g_ls_mode = 0;            // lockstep mode: 0 off, 1 record, 2 replay
inline int32_t g_ls_replay_active = 0;   // nonzero during a lockstep replay
