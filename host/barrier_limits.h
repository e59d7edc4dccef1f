// How long the netplay admission barrier waits before it gives up, which the frame limit's play-on
// past a match's end stays inside.
#pragma once

#include <cstdint>

inline constexpr uint64_t kBarrierLoadStallMs = 90000;
inline constexpr uint64_t kBarrierLinkStallMs = 90000;
inline constexpr uint64_t kBarrierAdmitStallMs = 20000;
