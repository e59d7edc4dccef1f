// Precise interrupt slices: while slicing is on, every generated game block first asks
// psx_slice_block_impl whether an interrupt is deliverable now or the next device event falls
// within the block; then the interpreter's single-instruction step runs the block instead, services
// devices at the exact cycle, delivers the interrupt at the exact instruction and runs on to the
// next address where generated code can take over.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/interp/lockstep.h"

// The switch and the running slice's words (g_psx_precise_slice, g_precise_mode) are in
// guest_run_mode.h.

// 0: the generated block runs; 1: the slice ran the code and cpu->pc holds where to continue.
int psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t block_len, int force);
// Slicing on when PSX_PRECISE_SLICE begins with "1" (main calls it once).
void psx_precise_slice_init_from_env();

// Why the last slice ended (g_slice_exit_reason).
enum SliceExitReason : uint32_t {
    kSliceExitNone = 0,
    kSliceExitSafeAddress = 1,
    kSliceExitUnsupported = 2,
    kSliceExitBail = 3,
    kSliceExitLimit = 4,
};
inline constexpr uint32_t kSliceInstructionLimit = 200000;

extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern int32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;

// The slice counters and the record of the last exit (g_slice_exit_*), for the shell's report at
// exit.
struct PreciseSliceDiag {
    uint64_t fired, irq_taken;
    uint32_t exit_pc, exit_reason, exit_iter, exit_want;
    uint32_t exit_dispatchable, exit_dirty, exit_in_text;
};
PreciseSliceDiag psx_precise_slice_diag();

// Forgets the cached PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN (tests change them).
void psx_precise_slice_reload_switches();
