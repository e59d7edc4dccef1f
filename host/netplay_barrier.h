// The netplay admission barrier, where the main thread waits until the session admits the next
// tick while keeping the session, the window and the picture alive. Main thread only.
#pragma once

#include <cstdint>

#include "host/barrier_limits.h"
#include "host/netplay_core_ops.h"
#include "netplay/psx_netplay.h"

// How long a wait for the peer runs before the freeze watch is told that it is one (well inside the
// watch's two-second window).
inline constexpr uint64_t kBarrierQuietWatchMs = 500;
inline constexpr uint64_t kBarrierLogEveryMs = 2000;

// The neutral pad: released buttons, sticks at rest, analog and present.
inline constexpr PsxNetPad kNeutralNetPad = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};

void netplay_barrier_admit();
int netplay_sdl_start_held(int host);

