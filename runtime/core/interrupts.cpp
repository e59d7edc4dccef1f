/*
 * Latches interrupt requests in shared words and, after each raise, recomputes one CAUSE bit
 * through a registered pointer.
 */
#include "runtime/core/interrupts.h"

#include "runtime/core/device_trace.h"

uint32_t i_stat = 0;
uint32_t i_mask = 0;
uint32_t in_exception = 0;
uint32_t dispatch_count = 0;
uint32_t g_pc0_reason = 0;
uint64_t g_sentinel_reach_traps = 0;
uint32_t g_sentinel_reach_async = 0;
uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_fire_count = 0;

namespace {

inline constexpr uint32_t kCauseIp2 = 1u << 10;
uint32_t* s_cause_ptr = nullptr;

}  // namespace

// A direct write to i_stat or i_mask reaches CAUSE only when this runs again.
void psx_irq_refresh_cause_ip2()
{
    if (s_cause_ptr == nullptr)
        return;
    if ((i_stat & i_mask & kPsxIrqBits) != 0)
        *s_cause_ptr |= kCauseIp2;
    else
        *s_cause_ptr &= ~kCauseIp2;
}

int32_t psx_get_in_exception() { return int32_t(in_exception); }

uint32_t interrupts_get_istat() { return i_stat; }
uint32_t interrupts_get_imask() { return i_mask; }

void psx_irq_set_cause_ptr(uint32_t* cause)
{
    s_cause_ptr = cause;
    // Picks up requests latched while no pointer was set.
    psx_irq_refresh_cause_ip2();
}

void psx_irq_raise(uint32_t source, uint32_t detail)
{
    // Source 11 would give 0x800, outside 0x7FF, and latch nothing.
    i_stat |= (1u << source) & kPsxIrqBits;
    psx_irq_refresh_cause_ip2();
    device_trace_note(source, detail);
}
