// The guest clock: the committed cycle count, the batch that charges grow before they are committed,
// and the words that say where the next device service falls. Devices and diagnostics read the
// clock here; charging cycles and servicing the devices are psx_cycles.h's.
#pragma once

#include <cstdint>

#include "runtime/core/psx_charge_modes.h"

extern uint64_t psx_cycle_count;          // committed guest cycles since boot
extern uint32_t g_psx_cyc_batch;          // cycles charged but not yet committed
extern uint32_t g_psx_cyc_batch_limit;    // size at which the open batch is committed; 0 = none open
extern int32_t g_psx_cyc_bb_defer;        // nesting depth of generated bodies
extern uint64_t psx_next_service_cycle;   // count at which devices are serviced next; 0 = at once
extern int32_t psx_in_device_service;     // 1 while devices are being serviced
extern int32_t g_event_step_conservative; // 1: charges advance the devices step by step

// The two mode words above are set only here, which keeps their bits of g_psx_charge_modes in step.
inline void psx_set_in_device_service(int32_t on)
{
    psx_in_device_service = on;
    psx_charge_mode_set(kPsxChargeService, on);
}
inline void psx_set_event_step_conservative(int32_t on)
{
    g_event_step_conservative = on;
    psx_charge_mode_set(kPsxChargeConservative, on);
}

// The current guest cycle: the committed count plus the open batch.
inline uint64_t psx_get_cycle_count() { return psx_cycle_count + g_psx_cyc_batch; }

// The same words out of line, for callers above the runtime (none of which is on a hot path): the
// current cycle, the committed count alone, and the open batch dropped (the cycles of a block the
// guest stopped in belong to the state before a load).
uint64_t psx_cycles_now();
uint64_t psx_cycles_committed();
void psx_cycles_drop_batch();
// 1 while the devices are being serviced.
int psx_cycles_in_device_service();

// Takes the open batch out (0 when none).
inline uint32_t psx_cyc_take_batch()
{
    const uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    return batch;
}
