// Crossings between interpreted and generated code: calling a generated function from interpreted
// code (with the host-stack guard), a call through a nested dispatch loop, and the check that a
// callee came back the way it was called.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/exec_phase.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/interp/interp_site_counters.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/lockstep.h"

// interp_enter_compiled for a pc whose page has generated functions (out of line).
int interp_enter_compiled_in_row_page(CPUState* cpu, uint32_t pc);

// 0 when no usable generated function holds pc; 1 when it ran, or when the host-stack guard raised
// a bail-out instead of calling (cpu->pc = pc, g_psx_call_bail set). Most targets of interpreted
// code are words of RAM at which no generated function starts: one inline bit test says so; most
// of the others were refused before and still are, which the memo says inline.
inline int interp_enter_compiled(CPUState* cpu, uint32_t pc)
{
    interp_site_note_reentry(pc);
    if (!psx_game_row_may_start(pc) || ((pc & 3) == 0 && psx_game_refusal_holds(pc)))
        return 0;
    return interp_enter_compiled_in_row_page(cpu, pc);
}
// Runs a row psx_game_native_row has just given for pc: nothing between the look-up and the call
// writes guest memory, so the row is not looked at again. Inline, as it starts every dispatch into
// generated code.
[[gnu::always_inline]] inline int interp_enter_row(CPUState* cpu, const PsxGameDispatchEntry* row, uint32_t pc)
{
    ++g_mixed_depth;
    ls_func_enter(pc, cpu);
    const int32_t phase = g_exec_phase;
    g_exec_phase = kExecPhaseCompiledFromInterp;
    psx_dispatch_game_row(cpu, row, pc);
    g_exec_phase = phase;
    ls_func_exit(pc, cpu, 1);
    --g_mixed_depth;
    return 1;
}
// The same call without the host-stack guard (the interpreter's entry, on a shallow stack).
inline int interp_enter_compiled_unguarded(CPUState* cpu, uint32_t pc)
{
    const PsxGameDispatchEntry* row = psx_game_native_row(pc);
    return row != nullptr ? interp_enter_row(cpu, row, pc) : 0;
}

// Forgets the cached PSX_MIXED_OWNER and PSX_MIXED_STACK_KB (tests change them).
void interp_crossings_reload_switches();

// Runs a call to target through a nested dispatch loop; 0 with ret in *next_out when the callee
// returned normally, else 1.
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next_out);

// 0 when the callee returned to ret with the stack pointer sp0 (or a bail-out reached its target
// there), else 1: a bail-out was raised or is still running.
int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp0);

// The diagnostic outcome of the last nested-dispatch call.
enum NonlocalCallOutcome : uint32_t { kNonlocalBail = 11, kNonlocalExit = 12, kNonlocalReturn = 13 };
extern uint32_t g_dirty_nonlocal_last_outcome;
