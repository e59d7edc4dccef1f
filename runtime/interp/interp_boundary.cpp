#include "runtime/interp/interp_boundary.h"

#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_state.h"

namespace {

// The first half of the interrupt check at a boundary of interpreted code, with cpu->pc at addr:
// true when it has nothing to do (made already at this cycle and address, or its quiet case, which
// only counts itself). With no batch to fold, a quiet check reads neither the resume address nor
// the site, so it is made without publishing them.
[[gnu::always_inline]] inline bool boundary_check_quiet(CPUState* cpu, uint32_t addr)
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    return psx_interrupts_checked_at_current_cycle(addr) != 0 || psx_check_interrupts_quiet(cpu);
}

}  // namespace

void interp_check_with_site(CPUState* cpu, uint32_t resume, int32_t site)
{
    const uint32_t saved_resume = g_dirty_safe_resume_pc;
    const int32_t saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = resume;
    g_cosim_dirty_pump_site = site;
    psx_cyc_batch_flush();
    if (!psx_check_interrupts_quiet(cpu))
        psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved_resume;
    g_cosim_dirty_pump_site = saved_site;
}

// A check with nothing to do leaves cpu->pc at addr and g_psx_call_bail as it was.
int dirty_ram_check_interrupts_at(CPUState* cpu, uint32_t addr, int32_t site)
{
    cpu->pc = addr;
    if (!boundary_check_quiet(cpu, addr))
        interp_check_with_site(cpu, addr, site);
    return interp_boundary_outcome(cpu, addr);
}

int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int32_t site)
{
    if (dirty_ram_check_interrupts_at(cpu, pc, site) != 0)
        return 1;
    return site == kPumpSiteTransfer && interp_switch_waits() ? 1 : 0;
}
