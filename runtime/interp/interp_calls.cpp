// Nothing in these frames owns a resource: the callee may leave them by a long jump.
#include "runtime/interp/interp_calls.h"

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/interp/interp_crossings.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

// After a callee ran natively: 0 with ret in *next_out when it came back the way it was called and
// no interrupt redirected execution, else 1.
int after_native_call(CPUState* cpu, uint32_t ret, uint32_t sp0, uint32_t* next_out)
{
    if (g_psx_call_bail != 0 || cpu->pc != 0)
        return kExecTransfer;
    if (psx_call_contract(cpu, ret, sp0) != 0)
        return kExecTransfer;
    if (dirty_ram_pump_boundary(cpu, ret, kPumpSiteCallReturn) != 0)
        return kExecTransfer;
    cpu->pc = 0;
    *next_out = ret;
    return kExecSequential;
}

bool follow_as_jump(uint32_t target, bool is_jal)
{
    const uint32_t phys = psx_phys(target);
    if (interp_in_kernel_area(target) || dirty_ram_is_dirty(phys) == 0)
        return false;
    if (!is_jal)
        return true;
    const uint32_t word = fetch_word(phys);
    return !interp_word_is_fill(word) && dirty_ram_word_looks_decodable(word);
}

}  // namespace

int interp_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_out)
{
    const uint32_t ret = pc + 8;
    const uint32_t sp0 = cpu->gpr[kPsxRegSp];
    if (g_precise_mode != 0 || g_ls_replay_active != 0) {
        cpu->pc = target;
        return kExecTransfer;
    }
    cpu->pc = 0;
    if (interp_enter_compiled(cpu, target) != 0)
        return after_native_call(cpu, ret, sp0, next_out);
    cpu->pc = 0;
    if (overlay_loader_call_native(cpu, target) != 0)
        return after_native_call(cpu, ret, sp0, next_out);
    if (follow_as_jump(target, is_jal)) {
        cpu->pc = target;
        return kExecTransfer;
    }
    return dispatch_nonlocal_call(cpu, target, ret, next_out);
}
