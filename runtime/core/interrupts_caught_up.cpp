// The interrupt schedule as code outside a device service reads and sets it: the devices first take
// the cycles that lone accesses kept from them, so the schedule stands at the current cycle.
#include <algorithm>

#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_schedule.h"
#include "runtime/core/psx_cycles.h"

uint32_t interrupts_get_cycles_since_vblank()
{
    psx_devices_catch_up_deferred();
    return g_cycles_since_vblank;
}

void interrupts_set_cycles_since_vblank(uint32_t v)
{
    psx_devices_catch_up_deferred();
    g_cycles_since_vblank = v;
}

uint32_t cycles_to_next_event()
{
    psx_devices_catch_up_deferred();
    uint32_t d = (i_mask & kImaskVblank) != 0 ? interrupts_cycles_to_vblank() : kPsxNoEvent;
    const PsxDeviceEvents& e = g_psx_device_events;
    d = std::min(d, e.timers.cycles_to_irq(i_mask));
    d = std::min(d, e.cdrom.cycles_to_irq(i_mask));
    d = std::min(d, e.dma.cycles_to_irq(i_mask));
    d = std::min(d, e.sio.cycles_to_irq(i_mask));
    return d;
}
