// Nothing in these frames owns a resource: the callee may leave them by a long jump.
#include "runtime/core/debug_words.h"
#include "runtime/interp/interp_calls.h"

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/interp/interp_crossings.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_watch.h"
#include "runtime/interp/lockstep.h"
#include "runtime/interp/overlay_entry_hooks.h"

namespace {

// After a callee ran natively: 0 with ret in *next_out when it came back the way it was called and
// no interrupt redirected execution, else 1. *path gets the outcome, counted from base (the bail-out
// code of the kind of callee).
int after_native_call(CPUState* cpu, uint32_t ret, uint32_t sp0, uint32_t* next_out, uint32_t base,
                      uint32_t* path)
{
    if (g_psx_call_bail != 0) {
        *path = base + kCallretBail;
        return kExecTransfer;
    }
    if (cpu->pc != 0) {
        *path = base + kCallretNonlocal;
        return kExecTransfer;
    }
    if (psx_call_contract(cpu, ret, sp0) != 0) {
        *path = base + kCallretBrokenContract;
        return kExecTransfer;
    }
    *path = base + kCallretReturned;
    if (dirty_ram_pump_boundary(cpu, ret, kPumpSiteCallReturn) != 0) {
        *path |= kCallretBoundaryStop;
        return kExecTransfer;
    }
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

// The call sequence; *path gets its outcome code (inlined twice, so the unwatched copy drops it).
inline int call_sequence(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_out,
                         uint32_t* path)
{
    const uint32_t ret = pc + 8;
    const uint32_t sp0 = cpu->gpr[kPsxRegSp];
    if (g_precise_mode != 0 || g_ls_replay_active != 0) {
        *path = kCallretSliceOrReplay;
        cpu->pc = target;
        return kExecTransfer;
    }
    cpu->pc = 0;
    if (interp_enter_compiled(cpu, target) != 0)
        return after_native_call(cpu, ret, sp0, next_out, kCallretCompiledBase, path);
    cpu->pc = 0;
    if (g_interp_overlay_hooks.call_native(cpu, target) != 0)
        return after_native_call(cpu, ret, sp0, next_out, kCallretOverlayBase, path);
    if (follow_as_jump(target, is_jal)) {
        *path = kCallretFollowedAsJump;
        cpu->pc = target;
        return kExecTransfer;
    }
    const int result = dispatch_nonlocal_call(cpu, target, ret, next_out);
    *path = g_dirty_nonlocal_last_outcome;
    return result;
}

// A JALR inside the watch window: its record is appended before the call (so a callee that leaves
// by a long jump still shows, with path 0) and completed afterwards unless the ring has since
// reused its slot or the watch was reset.
int watched_call(CPUState* cpu, uint32_t pc, uint32_t target, uint32_t* next_out)
{
    const uint64_t seq = g_callret_seq++;
    CallretRecord& r = g_callret_ring[seq % kCallretRingSize];
    r = CallretRecord{};
    r.cyc = psx_get_cycle_count();
    r.f = uint32_t(debug_frame_count());
    r.pc = pc;
    r.tgt = target;
    r.sp_b = cpu->gpr[kPsxRegSp];
    r.ra_b = cpu->gpr[kPsxRegRa];
    r.s0_b = cpu->gpr[kPsxRegS0];
    r.s3_b = cpu->gpr[kPsxRegS3];
    const uint64_t static0 = g_dispatch_static_hits;
    const uint64_t blocks0 = g_dirty_ram_blocks_run;
    const uint64_t exc0 = exception_entries_total;

    uint32_t path = 0;
    const int result = call_sequence(cpu, pc, target, false, next_out, &path);

    if (g_callret_seq <= seq || g_callret_seq - seq > kCallretRingSize)
        return result;
    r.path = path;
    r.pc_a = result == kExecSequential ? *next_out : cpu->pc;
    r.ra_a = cpu->gpr[kPsxRegRa];
    r.sp_a = cpu->gpr[kPsxRegSp];
    r.s0_a = cpu->gpr[kPsxRegS0];
    r.s3_a = cpu->gpr[kPsxRegS3];
    r.v0_a = cpu->gpr[kPsxRegV0];
    r.bail = uint32_t(g_psx_call_bail);
    r.rfe = g_rfe_escape_pending;
    r.esc = g_exc_escape_reason;
    r.in_exc = in_exception;
    r.dstatic = uint32_t(g_dispatch_static_hits - static0);
    r.dblocks = uint32_t(g_dirty_ram_blocks_run - blocks0);
    r.dexc = uint32_t(exception_entries_total - exc0);
    r.last_func = g_psx_last_fn_entry;
    return result;
}

}  // namespace

bool interp_jal_only_jumps(uint32_t target)
{
    return g_precise_mode == 0 && g_ls_replay_active == 0 && g_psx_game_rows_indexed != 0 &&
           !psx_game_row_may_start(target) && g_interp_overlay_hooks.active() == 0 && follow_as_jump(target, true);
}

int interp_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_out)
{
    if (!is_jal && callret_armed() != 0 && pc >= g_callret_lo && pc < g_callret_hi) [[unlikely]]
        return watched_call(cpu, pc, target, next_out);
    uint32_t path;
    return call_sequence(cpu, pc, target, is_jal, next_out, &path);
}
