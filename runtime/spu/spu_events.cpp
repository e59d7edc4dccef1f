// The SPU's event ring. The ring is static storage: the system maps its pages only when they are
// first written, and recording never allocates. Only the debug server reads the ring, so it
// records nothing until the server arms it.
#include "runtime/core/debug_words.h"
#include "runtime/spu/spu_events.h"

#include <algorithm>

#include "runtime/core/debug_rings.h"

namespace {

SpuEvent s_events[kSpuEventCapacity];
uint64_t s_event_seq = 0;

}  // namespace

bool spu_events_armed() { return debug_rings_armed(); }

void spu_event_push(const SpuEvent& event)
{
    SpuEvent& e = s_events[s_event_seq % kSpuEventCapacity];
    e = event;
    e.seq = s_event_seq;
    e.frame = uint32_t(debug_frame_count());
    ++s_event_seq;
}

uint64_t spu_event_total() { return s_event_seq; }

int spu_event_get(SpuEvent* out, int count)
{
    if (out == nullptr || count <= 0)
        return 0;
    const uint64_t kept = std::min<uint64_t>(s_event_seq, kSpuEventCapacity);
    const uint64_t n = std::min<uint64_t>(uint64_t(count), kept);
    for (uint64_t i = 0; i < n; ++i)
        out[i] = s_events[(s_event_seq - n + i) % kSpuEventCapacity];
    return int(n);
}

void spu_event_reset() { s_event_seq = 0; }

const char* spu_event_name(uint8_t type)
{
    switch (type) {
    case kSpuEventKeyOn: return "KEYON";
    case kSpuEventKeyOff: return "KEYOFF";
    case kSpuEventEndStop: return "END_STOP";
    case kSpuEventEndLoop: return "END_LOOP";
    case kSpuEventIrq: return "IRQ";
    default: return "?";
    }
}
