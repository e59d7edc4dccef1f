// The modes in which a cycle charge may not simply grow the open batch of a generated body: a
// lockstep replay, the conservative event step and a device service. Each mode keeps its own word
// (bus_recorders.h, psx_clock.h) and sets it only through that word's setter, which keeps the
// mode's bit here in step, so that generated code tests all three with one load.
#pragma once

#include <cstdint>

inline constexpr int32_t kPsxChargeReplay = 1;
inline constexpr int32_t kPsxChargeConservative = 2;
inline constexpr int32_t kPsxChargeService = 4;

inline int32_t g_psx_charge_modes = 0;  // the bits of the modes running; 0: none

// Sets bit when on is nonzero, clears it otherwise.
inline void psx_charge_mode_set(int32_t bit, int32_t on)
{
    g_psx_charge_modes = on != 0 ? (g_psx_charge_modes | bit) : (g_psx_charge_modes & ~bit);
}
