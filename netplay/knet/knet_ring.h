// The input frame and the 128-entry ring of them that the session keeps per seat, indexed by tick & 127.
#pragma once

#include <cstdint>

constexpr int KNET_INPUT_PAYLOAD_BYTES = 32;
constexpr uint32_t KNET_RING_SIZE = 128;
constexpr uint32_t KNET_RING_MASK = KNET_RING_SIZE - 1;

struct KNetInputFrame {
    uint32_t tick;
    uint16_t length;  // 0..32
    uint8_t payload[KNET_INPUT_PAYLOAD_BYTES];
    uint8_t valid;
};

struct KNetInputRing {
    KNetInputFrame entries[KNET_RING_SIZE];
};

void knet_ring_clear(KNetInputRing* ring);
// Stores a frame whose valid flag is set; a newer tick replaces the one 128 ticks older.
void knet_ring_store(KNetInputRing* ring, const KNetInputFrame* frame);
// 1 and a copy when the ring holds exactly `tick`.
int knet_ring_get(const KNetInputRing* ring, uint32_t tick, KNetInputFrame* out);
int knet_ring_has(const KNetInputRing* ring, uint32_t tick);
// The highest valid tick, 0 when the ring is empty.
uint32_t knet_ring_highest_valid(const KNetInputRing* ring);
// A frame with no payload.
KNetInputFrame knet_neutral_frame(uint32_t tick);
