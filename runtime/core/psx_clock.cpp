/*
 * Defines the guest clock's shared words and forwards the out-of-line calls to them.
 */
#include "runtime/core/psx_clock.h"

uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int32_t g_psx_cyc_bb_defer = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;

uint64_t psx_cycles_now() { return psx_get_cycle_count(); }
uint64_t psx_cycles_committed() { return psx_cycle_count; }
// Ignoring the returned batch uncharges it: with 100 committed and 7 open, psx_cycles_now falls
// from 107 to 100.
void psx_cycles_drop_batch() { psx_cyc_take_batch(); }
int psx_cycles_in_device_service() { return psx_in_device_service; }
