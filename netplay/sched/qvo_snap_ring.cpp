/*
 * Stores up to a fixed number of byte blobs, each under its tick, and evicts the lowest tick when
 * full. Lookups scan all slots by tick, so slot order carries no meaning and the cursor only says
 * where the search for a free slot begins. A successful store hands the blob to the ring, which
 * frees it on replacement, eviction, drop, clear or destroy. The save and load calls connect the
 * ring to the host's callbacks.
 */
#include "netplay/sched/qvo_snap_ring.h"

#include <cstdlib>

namespace {

constexpr uint32_t kDefaultDepth = 40;
constexpr uint32_t kMaxDepth = 512;

void free_blob(const QvoSnapRing* ring, uint8_t* blob, size_t size)
{
    // Without a callback the blobs must come from malloc. Set the callback before storing, because
    // it is applied to blobs already held as well.
    if (ring->release)
        ring->release(blob, size);
    else
        std::free(blob);
}

void release(const QvoSnapRing* ring, QvoSnapEntry& e)
{
    if (e.blob)
        free_blob(ring, e.blob, size_t(e.size));
    // Zeroing the entry marks the slot free; the count is left to the caller.
    e = QvoSnapEntry{};
}

void fill_entry(QvoSnapRing* ring, uint32_t index, uint32_t tick, uint8_t* blob, size_t size)
{
    // Overwrites the slot without freeing its blob, so the caller must pass a free slot or release
    // the old blob first.
    QvoSnapEntry& e = ring->entries[index];
    e.used = 1;
    e.tick = tick;
    e.blob = blob;
    e.size = size;
    ring->cursor = (index + 1) % ring->depth;
}

QvoSnapEntry* find_entry(const QvoSnapRing* ring, uint32_t tick)
{
    // Covers a null ring for the callers that pass theirs straight on, such as peek and drop_tick.
    if (!ring)
        return nullptr;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick == tick)
            return &ring->entries[i];
    return nullptr;
}

}  // namespace

QvoSnapRing* qvo_snap_ring_create(uint32_t depth)
{
    // Zero becomes 40 and 1000 becomes 512. The depth is never 0, which the modulo arithmetic
    // relies on.
    depth = depth == 0 ? kDefaultDepth : depth > kMaxDepth ? kMaxDepth : depth;
    auto* ring = static_cast<QvoSnapRing*>(std::calloc(1, sizeof(QvoSnapRing)));
    if (!ring)
        return nullptr;
    ring->entries = static_cast<QvoSnapEntry*>(std::calloc(depth, sizeof(QvoSnapEntry)));
    if (!ring->entries) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void qvo_snap_ring_set_release(QvoSnapRing* ring, QvoSnapRelease release)
{
    if (ring)
        ring->release = release;
}

void qvo_snap_ring_destroy(QvoSnapRing* ring)
{
    if (!ring)
        return;
    // The blobs are reachable only through the entries, so they go first.
    qvo_snap_ring_clear(ring);
    std::free(ring->entries);
    std::free(ring);
}

void qvo_snap_ring_clear(QvoSnapRing* ring)
{
    if (!ring)
        return;
    for (uint32_t i = 0; i < ring->depth; ++i)
        release(ring, ring->entries[i]);
    ring->count = 0;
    ring->cursor = 0;
}

uint32_t qvo_snap_ring_depth(const QvoSnapRing* ring) { return ring ? ring->depth : 0; }
uint32_t qvo_snap_ring_count(const QvoSnapRing* ring) { return ring ? ring->count : 0; }
int qvo_snap_ring_has(const QvoSnapRing* ring, uint32_t tick) { return find_entry(ring, tick) ? 1 : 0; }

int qvo_snap_ring_store(QvoSnapRing* ring, uint32_t tick, uint8_t* blob, size_t size)
{
    // A refusal here does not take the blob over; it stays the caller's.
    if (!ring || !blob || size == 0)
        return 0;
    // Replacing in place keeps each tick unique and leaves count and cursor alone. The new blob
    // must not be the one already held, since that is freed first.
    if (QvoSnapEntry* same = find_entry(ring, tick)) {
        free_blob(ring, same->blob, size_t(same->size));
        same->blob = blob;
        same->size = size;
        return 1;
    }
    if (ring->count < ring->depth) {
        for (uint32_t n = 0; n < ring->depth; ++n) {
            // Wraps round once: with depth 40 and the cursor at 38 it tries 38, 39, 0 and so on,
            // which also finds slots emptied by drops.
            const uint32_t i = (ring->cursor + n) % ring->depth;
            if (!ring->entries[i].used) {
                fill_entry(ring, i, tick, blob, size);
                ++ring->count;
                return 1;
            }
        }
    }
    // The lowest tick goes even if the new one is lower still: a full ring of 10, 11 and 12 that
    // stores 5 loses 10. The count stays the same.
    int64_t victim = -1;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].used && (victim < 0 || ring->entries[i].tick <= ring->entries[victim].tick))
            victim = i;
    if (victim < 0) {
        free_blob(ring, blob, size);
        return 0;
    }
    free_blob(ring, ring->entries[victim].blob, size_t(ring->entries[victim].size));
    fill_entry(ring, uint32_t(victim), tick, blob, size);
    return 1;
}

const uint8_t* qvo_snap_ring_peek(const QvoSnapRing* ring, uint32_t tick, size_t* size)
{
    const QvoSnapEntry* e = find_entry(ring, tick);
    if (size)
        *size = e ? size_t(e->size) : 0;
    // The pointer still belongs to the ring and is valid only until that entry is replaced,
    // evicted or dropped.
    return e ? e->blob : nullptr;
}

int qvo_snap_ring_save(QvoSnapRing* ring, uint32_t tick, const QvoSnapHost* host)
{
    if (!ring || !host || !host->save)
        return 0;
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!host->save(host->user, tick, &blob, &size) || !blob || size == 0)
        return 0;
    return qvo_snap_ring_store(ring, tick, blob, size);
}

int qvo_snap_ring_load(const QvoSnapRing* ring, uint32_t tick, const QvoSnapHost* host)
{
    if (!ring || !host || !host->load)
        return 0;
    size_t size = 0;
    const uint8_t* blob = qvo_snap_ring_peek(ring, tick, &size);
    if (!blob || size == 0)
        return 0;
    return host->load(host->user, tick, blob, size);
}

int qvo_snap_ring_drop_tick(QvoSnapRing* ring, uint32_t tick)
{
    QvoSnapEntry* e = find_entry(ring, tick);
    if (!e)
        return 0;
    release(ring, *e);
    if (ring->count > 0)
        --ring->count;
    return 1;
}

int qvo_snap_ring_drop_after(QvoSnapRing* ring, uint32_t tick)
{
    if (!ring)
        return 0;
    int dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick > tick) {
            release(ring, ring->entries[i]);
            if (ring->count > 0)
                --ring->count;
            ++dropped;
        }
    return dropped;
}

uint32_t qvo_snap_ring_oldest_tick(const QvoSnapRing* ring)
{
    // The flag lets the first entry set the minimum, as no tick lies below the starting 0. An
    // empty ring also returns 0, so check the count to tell it from a stored tick 0.
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->entries[i].used && (!any || ring->entries[i].tick < t)) {
            t = ring->entries[i].tick;
            any = true;
        }
    return t;
}

uint32_t qvo_snap_ring_newest_tick(const QvoSnapRing* ring)
{
    uint32_t t = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick > t)
            t = ring->entries[i].tick;
    return t;
}
