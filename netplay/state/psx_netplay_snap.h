// The snapshot-ring adapter: the savestate container's raw in-memory snapshots stored into the
// rollback ring by tick and applied back, with the cost of each snapshot counted.
#pragma once

#include <cstdint>

struct CPUState;
struct QvoSnapRing;

// `token` and `entry_pc` are the savestate integrity words the container stamps into its header.
bool netplay_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t token, uint32_t entry_pc);
// False (and nothing changed) when the ring does not hold the tick.
bool netplay_snap_ring_load(QvoSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t token, uint32_t entry_pc);
