// The response FIFO and the drive's interrupt: set up with its kind, and presented on the line once
// its delay has run and the guest has it enabled.
#include "runtime/cdrom/cdrom_diag_internal.h"
#include "runtime/cdrom/cdrom_irq.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/cdrom_timing_diag.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/interrupts.h"

void cd_response_clear()
{
    g_cd.response_count = 0;
    g_cd.response_read = 0;
}

void cd_response_push(uint8_t byte)
{
    if (g_cd.response_count < kFifoSize)
        g_cd.response_fifo[g_cd.response_count++] = byte;
}

void cd_set_irq(uint8_t kind)
{
    g_cd.irq_flag = kind;
    ++g_cd.irq_generation;
    g_cd.intc_request_latched = 0;
    g_cd.irq_present_due = cd_now() + kCdIrqPresentDelay;
    cd_trace('I', kind, g_cd.irq_generation, 1);
    event_ring_record_aux(kEventFired, kCdEventIrq, kind);
}

void present_cdrom_irq()
{
    if (g_cd.irq_present_due != 0 && cd_now() < g_cd.irq_present_due)
        return;
    if (!cd_irq_enabled_and_flagged()) {
        cd_trace_masked();
        return;
    }
    if (g_cd.intc_request_latched != 0)
        return;
    psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
    if (g_cd.irq_flag == kIntDataReady)
        cd_timing_intc_seen();
    g_cd.intc_request_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    cd_trace('F', g_cd.irq_flag, g_cd.irq_generation, 1);
}
