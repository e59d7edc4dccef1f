// The port's interrupt 7: raised on the line, and recorded in the event ring and the port's
// interrupt ring.
#include "runtime/core/event_ring.h"
#include "runtime/core/interrupts.h"
#include "runtime/sio/sio_diag_internal.h"
#include "runtime/sio/sio_irq.h"
#include "runtime/sio/sio_state.h"

void sio_raise_irq(uint32_t detail)
{
    const uint32_t i_stat_before = i_stat;
    psx_irq_raise(PSX_IRQ_SIO0, detail);
    event_ring_record_aux(kEventFired, kPsxSioEventDetail, detail);
    sio_irq_ring_record(i_stat_before);
}
