// The port's time as device servicing and the interrupt schedule see it. Only these five live here,
// so a test may put its own in their place.
#include <algorithm>
#include <climits>

#include "runtime/sio/sio_card.h"
#include "runtime/sio/sio_diag_internal.h"
#include "runtime/sio/sio_exchange.h"
#include "runtime/sio/sio_state.h"
#include "runtime/sio/sio_timing.h"

namespace {

inline constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

// A countdown that is already due still needs one cycle of device time.
uint32_t distance(int32_t remaining) { return remaining > 0 ? uint32_t(remaining) : 1u; }

}  // namespace

void sio_advance(uint32_t cycles)
{
    if (cycles == 0)
        return;
    ++s_sio_advance_called;
    if (!g_sio_timing_active)
        return;
    ++s_sio_advance_with_work;
    sio_pace_walk(int32_t(std::min<uint32_t>(cycles, INT32_MAX)));
}

uint32_t sio_cycles_to_irq(uint32_t i_mask)
{
    if ((i_mask & kSioIrqBit) == 0)
        return kNoEvent;
    uint32_t d = kNoEvent;
    if (sio_irq_pending)
        d = std::min(d, distance(sio_irq_countdown));
    if (g_sio_timing_active) {
        if (sio_pending_ack)
            d = std::min(d, distance(sio_ack_remaining));
        if (sio_shift_active)
            d = std::min(d, distance(sio_shift_remaining));
    }
    return d;
}

bool sio_irq_distance_steady() { return !sio_irq_pending; }

uint32_t sio_get_seq() { return sio_trace_seq; }

int sio_card_protocol_active() { return mc_any_busy() ? 1 : 0; }
