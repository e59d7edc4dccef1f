// The interrupt checks at the boundaries of interpreted code: the run loop's transfers and stops,
// the return of a call made from interpreted code and the end of a nested dispatch. Nothing in these
// frames owns a resource: interrupt delivery and thread switches may leave them by a long jump.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"

// An interrupt check at a boundary of interpreted code; 0 when execution may go on at pc, 1 when it
// must stop.
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int32_t site);

// An interrupt check with addr as the resume address, for the given InterpPumpSite. 1 when a
// bail-out runs or an interrupt redirected execution (cpu->pc as the check left it); else 0 with
// cpu->pc = addr.
int dirty_ram_check_interrupts_at(CPUState* cpu, uint32_t addr, int32_t site);

// Runs psx_check_interrupts with the interpreter's resume address and site published. The check
// folds the batch first; with nothing to deliver its quiet case is then decided inline.
void interp_check_with_site(CPUState* cpu, uint32_t resume, int32_t site);

// The second half of a boundary check, after a check that ran: 1 when execution must stop (a
// bail-out, or the check redirected execution), else 0 with cpu->pc back at addr.
inline int interp_boundary_outcome(CPUState* cpu, uint32_t addr)
{
    if (g_psx_call_bail != 0)
        return 1;
    if (cpu->pc == 0) {
        if (addr != 0)
            ++g_async_rfe_fire_count;
    } else if (!psx_same_phys(cpu->pc, addr)) {
        return 1;
    }
    cpu->pc = addr;
    return 0;
}

// A deferred thread switch waits for the dispatch loop, where the scheduler can switch.
inline bool interp_switch_waits() { return s_defer_switch_pending != 0 && psx_get_in_exception() == 0; }
