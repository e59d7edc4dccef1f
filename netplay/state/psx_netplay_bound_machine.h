// The machine the shell bound, as the session's files, its digests and the self-check read it, and
// the guest PCs that machine may be snapshotted at or resumed to. Internal to netplay.
#pragma once

#include <cstdint>

#include "netplay/psx_netplay_machine.h"

// Null until psx_netplay_bind_machine.
extern const PsxNetMachine* g_np_machine;

// The answer of one of the record's PC queries; 0 without a machine or without the query.
uint32_t np_machine_pc(uint32_t (*query)());
// The machine's media state as the developer traces print it; zeros where it has no trace.
PsxNetMediaTrace np_machine_media_trace();

inline constexpr uint32_t kNpBiosWindowMask = 0xFFF00000u;
inline constexpr uint32_t kNpBiosWindow = 0xBFC00000u;
inline bool np_pc_in_bios(uint32_t pc) { return (pc & kNpBiosWindowMask) == kNpBiosWindow; }

// Whether guest code may be snapshotted at or resumed to pc: the machine dispatches it, it is
// word-aligned and no exception vector, and it lies in the BIOS or in RAM.
bool np_pc_acceptable(uint32_t pc);
