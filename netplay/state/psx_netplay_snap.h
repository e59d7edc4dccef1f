// The snapshot-ring adapter: the machine's ring snapshots stored into the rollback ring by tick and
// applied back, with the cost of each snapshot counted, and the raw containers they stand for. With
// PSX_RB_SNAP_VERIFY=1 every snapshot the adapter stores is taken a second time as a raw container,
// and every load of it is checked against that container: the ring snapshot stands for it byte for
// byte, and the machine loaded from it shows the digests it had when it was saved.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPUState;
struct QvoSnapRing;

// A ring that frees its blobs as the bound machine's snapshots are freed.
QvoSnapRing* netplay_snap_ring_create(uint32_t depth);
// `token` and `entry_pc` are the savestate integrity words the container stamps into its header.
bool netplay_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t token, uint32_t entry_pc);
// False (and nothing changed) when the ring does not hold the tick.
bool netplay_snap_ring_load(QvoSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t token, uint32_t entry_pc);
// The raw container the ring's snapshot of the tick stands for (what a peer is sent and checks), or
// null with size 0 when the ring does not hold the tick; valid until the next call or until the
// tick is replaced, evicted or dropped.
const uint8_t* netplay_snap_ring_peek_container(const QvoSnapRing* ring, uint32_t tick, size_t* size);
