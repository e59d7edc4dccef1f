// The consumption mode: real delay, where a tick consumes the input of its own wire tick, or zero
// delay, where it consumes the input D ticks ahead.
#include "netplay/sched/qvo_sched_wire.h"

#include "netplay/sched/qvo_sched_settings.h"
#include "netplay/sched/qvo_sched_state.h"

namespace {

constexpr uint32_t kZeroDelayCap = 255;

}  // namespace

bool qvo_sched_real_delay_enabled() { return !qvo_settings().zero_delay; }

uint32_t qvo_sched_wire_for_sim(uint32_t sim)
{
    if (qvo_sched_real_delay_enabled() || !g_qs.sb.delay_cell || *g_qs.sb.delay_cell < 0)
        return sim;
    const uint32_t d = uint32_t(*g_qs.sb.delay_cell);
    return sim + (d > kZeroDelayCap ? kZeroDelayCap : d);
}
