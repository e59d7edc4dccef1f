// The crossing probe between interpreted and native code: crossings at up to 32 watched physical
// addresses are counted per frame (with the deepest nesting of generated calls inside interpreted
// code and the largest host-stack use) and logged in a detail ring; armed thresholds stop the
// program once when a frame crosses too often or the host stack grows too deep.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kXprobeMaxWatched = 32;
inline constexpr uint32_t kXprobeSummaryRing = 512;
inline constexpr uint32_t kXprobeDetailRing = 16384;

// A native call made for interpreted code: its target, the address it was made from and a site code.
void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t src, uint32_t kind);

// The watched addresses (physical); set replaces the list (at most 32 are kept).
void dirty_ram_xprobe_watch_set(const uint32_t* phys, uint32_t count);
uint32_t dirty_ram_xprobe_watch_get(uint32_t index);
uint32_t dirty_ram_xprobe_watch_count();
// Arms the stop: more than frame_trip crossings in one frame or more than stk_kb KiB of host stack,
// from frame warmup on (0 disarms a threshold).
void dirty_ram_xprobe_arm(uint32_t frame_trip, uint32_t stk_kb, uint64_t warmup);
// The probe's state, watched addresses, summary and detail rings as one JSON object.
std::string dirty_ram_xprobe_json();
// Forgets the watch list, thresholds and rings, so the switches are read again (tests).
void dirty_ram_xprobe_reset();
