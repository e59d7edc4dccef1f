/*
 * Holds the storage for the interpreter's shared counters and stop records, plus two readers that
 * combine them: one copies a selection into a struct, the other compares the last stop's turn with
 * the current one.
 */
#include "runtime/interp/interp_state.h"

#include "runtime/core/fntrace.h"

int32_t g_mixed_depth = 0;
uint64_t s_last_dirty_irq_pump_insns = 0;
int32_t s_interp_entry_poll = 0;
uint32_t g_dirty_interp_chain_target = 0;

int32_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
// Keeps the pointer passed to interp_mark_unsupported, not a copy, so that text must outlive the
// record.
const char* g_unsupported_reason = "";

uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_pczero_count = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_dirty_ram_aborts = 0;

uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = "";
uint64_t g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint64_t g_dirty_ram_last_unsupported_turn = 0;

InterpDiag interp_diag()
{
    // The values fill InterpDiag by position, so their order must follow its fields; swapping two
    // of the same type would still compile.
    return {g_dirty_ram_insns_run,  g_dirty_ram_blocks_run,          g_dirty_window_dispatches,
            g_dirty_pump_count,     g_dirty_safe_resume_pc,          g_dirty_ram_last_unsupported_pc,
            g_dirty_ram_last_unsupported_insn, g_dirty_ram_last_unsupported_reason};
}

bool dirty_ram_run_ended_on_stop()
{
    // The count test matters before the first stop, when the recorded turn is still 0 and would
    // match a dispatch sequence of 0.
    return g_dirty_ram_unsupported_midblock != 0 && g_dirty_ram_last_unsupported_turn == g_disp_tail_seq;
}

int32_t g_pczero_latched = 0;
uint32_t g_pczero_addr = 0;
uint32_t g_pczero_ra = 0;
int32_t g_pczero_in_exc = 0;
uint32_t g_pczero_async_rfe = 0;
uint32_t g_pczero_dirty_safe = 0;
