// The rollback snapshot ring: the guest's recent states as opaque blobs, one per tick, in a ring of
// fixed capacity that evicts the lowest tick when full. It never looks inside a blob; it frees one
// with the release operation its creator gave it, or with free.
#pragma once

#include <cstddef>
#include <cstdint>

struct QvoSnapEntry {
    uint32_t used;
    uint32_t tick;
    uint8_t* blob;  // owned by the ring while used
    uint64_t size;
};

using QvoSnapRelease = void (*)(uint8_t* blob, size_t size);

struct QvoSnapRing {
    QvoSnapEntry* entries;
    uint32_t depth;
    uint32_t count;
    uint32_t cursor;
    QvoSnapRelease release;  // null: the blobs are the C heap's
};

// Depth 0 becomes 40, above 512 becomes 512; null when an allocation fails.
QvoSnapRing* qvo_snap_ring_create(uint32_t depth);
// How the ring frees the blobs stored from now on and those it holds (null: free).
void qvo_snap_ring_set_release(QvoSnapRing* ring, QvoSnapRelease release);
void qvo_snap_ring_destroy(QvoSnapRing* ring);
void qvo_snap_ring_clear(QvoSnapRing* ring);
uint32_t qvo_snap_ring_depth(const QvoSnapRing* ring);
uint32_t qvo_snap_ring_count(const QvoSnapRing* ring);
int qvo_snap_ring_has(const QvoSnapRing* ring, uint32_t tick);
// 1 when stored; the ring owns the blob from here (a null blob or size 0 is refused and stays the caller's).
int qvo_snap_ring_store(QvoSnapRing* ring, uint32_t tick, uint8_t* blob, size_t size);
// The stored blob of the tick (the ring keeps it), or null with size 0.
const uint8_t* qvo_snap_ring_peek(const QvoSnapRing* ring, uint32_t tick, size_t* size);

// A snapshotting host for the ring's own save and load (nothing in the system uses them; the
// runtime's adapter stores and peeks itself).
struct QvoSnapHost {
    void* user;
    // Non-zero on success with a blob from the C heap, which the ring then owns.
    int (*save)(void* user, uint32_t tick, uint8_t** blob, size_t* size);
    int (*load)(void* user, uint32_t tick, const uint8_t* blob, size_t size);
};
// Asks the host for the tick's snapshot and stores it: the store's result, 0 when the host gives none.
int qvo_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const QvoSnapHost* host);
// Hands the stored blob of the tick to the host (the ring keeps it): the host's result, 0 when the
// tick is absent.
int qvo_snap_ring_load(const QvoSnapRing* ring, uint32_t tick, const QvoSnapHost* host);
int qvo_snap_ring_drop_tick(QvoSnapRing* ring, uint32_t tick);
int qvo_snap_ring_drop_after(QvoSnapRing* ring, uint32_t tick);
uint32_t qvo_snap_ring_oldest_tick(const QvoSnapRing* ring);
uint32_t qvo_snap_ring_newest_tick(const QvoSnapRing* ring);
