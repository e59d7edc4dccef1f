/*
 * Keeps recent input frames in a fixed ring and answers for exact ticks, with get relying on has
 * for the check.
 */
#include "netplay/knet/knet_ring.h"

#include <cstring>

void knet_ring_clear(KNetInputRing* ring)
{
    if (ring)
        std::memset(ring, 0, sizeof *ring);
}

void knet_ring_store(KNetInputRing* ring, const KNetInputFrame* frame)
{
    if (ring && frame && frame->valid)
        ring->entries[frame->tick & KNET_RING_MASK] = *frame;
}

int knet_ring_has(const KNetInputRing* ring, uint32_t tick)
{
    if (!ring)
        return 0;
    const KNetInputFrame& e = ring->entries[tick & KNET_RING_MASK];
    // Ticks 128 apart share a slot: 5 and 133 both use slot 5, so the stored tick must match too.
    return e.valid && e.tick == tick ? 1 : 0;
}

int knet_ring_get(const KNetInputRing* ring, uint32_t tick, KNetInputFrame* out)
{
    if (!knet_ring_has(ring, tick))
        return 0;
    if (out)
        *out = ring->entries[tick & KNET_RING_MASK];
    return 1;
}

uint32_t knet_ring_highest_valid(const KNetInputRing* ring)
{
    // A result of 0 can also mean that tick 0 is stored.
    uint32_t best = 0;
    if (!ring)
        return best;
    for (const KNetInputFrame& e : ring->entries)
        if (e.valid && e.tick > best)
            best = e.tick;
    return best;
}

KNetInputFrame knet_neutral_frame(uint32_t tick)
{
    KNetInputFrame f{};
    f.tick = tick;
    f.valid = 1;
    return f;
}
