// Nothing in these frames owns a resource: generated code and nested dispatch may leave them by a
// long jump.
#include "runtime/interp/interp_crossings.h"

#include "platform/env_switch.h"
#include "runtime/core/bail_ledger.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/core/exec_phase.h"
#include "runtime/interp/host_stack.h"
#include "runtime/interp/interp_site_counters.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/lockstep.h"

uint32_t g_dirty_nonlocal_last_outcome = 0;

namespace {

inline constexpr int64_t kMixedStackDefaultKb = 700;
inline constexpr int64_t kMixedStackMinKb = 64;
inline constexpr size_t kBytesPerKb = 1024;

platform::EnvSwitch s_mixed_owner_switch("PSX_MIXED_OWNER");
platform::EnvSwitch s_mixed_stack_switch("PSX_MIXED_STACK_KB");

// Also stands for the limit below: both are read together, on the first guard check.
int32_t s_mixed_owner = -1;  // -1 until read
size_t s_mixed_stack_limit = 0;

void read_guard_switches()
{
    s_mixed_owner = s_mixed_owner_switch.on(true) ? 1 : 0;
    int64_t kb = s_mixed_stack_switch.text().empty() ? kMixedStackDefaultKb : s_mixed_stack_switch.number(kMixedStackDefaultKb);
    // The floor also keeps a negative setting from wrapping in the unsigned cast: -5 or 10 both
    // become 64, a limit of 65536 bytes.
    if (kb < kMixedStackMinKb)
        kb = kMixedStackMinKb;
    s_mixed_stack_limit = size_t(kb) * kBytesPerKb;
}

bool host_stack_too_deep()
{
    if (s_mixed_owner < 0)
        read_guard_switches();
    if (s_mixed_owner == 0)
        return false;
    // An unknown stack base counts as 0 bytes used, so the guard then lets the call through.
    return psx_host_stack_used(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) > s_mixed_stack_limit;
}

}  // namespace

void interp_crossings_reload_switches()
{
    s_mixed_owner_switch.reload();
    s_mixed_stack_switch.reload();
    // Enough to have the limit read again as well, since the next check refills both.
    s_mixed_owner = -1;
}

int interp_enter_compiled_in_row_page(CPUState* cpu, uint32_t pc)
{
    const PsxGameDispatchEntry* row = psx_game_native_row(pc);
    if (row == nullptr)
        return 0;
    if (host_stack_too_deep()) {
        // The bail-out unwinds every nested generated function to the dispatch loop, which goes on
        // from pc on a shallow host stack.
        cpu->pc = pc;
        g_psx_call_bail = 1;
        return 1;
    }
    return interp_enter_row(cpu, row, pc);
}

int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_out)
{
    const int32_t phase = g_exec_phase;
    g_exec_phase = kExecPhaseCompiledFromInterp;
    // Cleared first because a nonzero pc after the dispatch is taken as a non-local exit.
    cpu->pc = 0;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = phase;
    if (g_psx_call_bail != 0) {
        g_dirty_nonlocal_last_outcome = kNonlocalBail;
        return 1;
    }
    if (cpu->pc != 0) {
        g_dirty_nonlocal_last_outcome = kNonlocalExit;
        return 1;
    }
    cpu->pc = ret;
    // On a stop, pc stays as the check left it, and next_out is not written.
    if (dirty_ram_check_interrupts_at(cpu, ret, kPumpSiteCallReturn) != 0) {
        g_dirty_nonlocal_last_outcome = kNonlocalExit;
        return 1;
    }
    g_dirty_nonlocal_last_outcome = kNonlocalReturn;
    cpu->pc = 0;
    *next_out = ret;
    return 0;
}

int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp0)
{
    const uint32_t sp = cpu->gpr[kPsxRegSp];
    const uint32_t ra = cpu->gpr[kPsxRegRa];
    if (g_psx_call_bail != 0) {
        // The bail-out has arrived only if pc is this call's return address and sp is exactly sp0;
        // otherwise it stays raised and the callers further out must unwind too.
        if (!psx_same_phys(cpu->pc, ret) || sp != sp0)
            return 1;
        g_psx_call_bail = 0;
        cpu->pc = 0;
        ++g_psx_bail_resolved;
        return 0;
    }
    // Compared by physical address, so a return address of 0x80010008 matches its mirror
    // 0x00010008.
    if (psx_same_phys(sp, sp0) && psx_same_phys(ra, ret))
        return 0;
    // The callee did not return through a plain JR ra: unwind to the dispatch loop from r31.
    g_psx_call_bail = 1;
    // Counts and records only bail-outs raised here; one already running took the branch above.
    ++g_psx_bail_first;
    psx_bail_record(ret, sp0, ra, sp);
    // Execution resumes where the callee's r31 points, not at ret, once the nested frames have
    // unwound.
    cpu->pc = ra;
    return 1;
}
