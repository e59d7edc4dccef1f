// Debug commands that empty a trace ring, reset a set of counters or disarm a watch, so that a later
// dump shows only what happened after the clear. They read no fields and reply with "ok" only.
#include <cstring>

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/card_data_writes.h"
#include "runtime/sio/card_read_summary.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/event_ring.h"
#include "runtime/dma/dma_diag.h"
#include "runtime/mdec/mdec.h"
#include "runtime/spu/spu_events.h"

namespace {

// Resets diagnostic state held in g_dbg, in a few separate watch globals and in other modules,
// without looking at the request. Plain cases use two templates, one that empties a ring of g_dbg
// and one that calls a module's reset function. Handlers are written out where counters must go
// together with a ring, or where a setting has to survive the reset. The event ring command
// answers with a "cleared" flag, while the others here finish with dbg_reply_ok.
void handle_event_ring_clear(int id, const char*)
{
    event_ring_clear();
    DbgReply(id).boolean("cleared", true);
}

// Both rings, the call stack depth and the six counters are reset together, so later counts refer
// to the same period as the entries in the rings.
void handle_fn_clear(int id, const char*)
{
    dbg_ring_clear(g_dbg.fn_entry);
    dbg_ring_clear(g_dbg.fn_exit);
    g_dbg.fn_stack_top = 0;
    g_dbg.fn_unmatched_returns = g_dbg.fn_stack_overflows = g_dbg.fn_tail_calls = 0;
    g_dbg.fn_direct_seen = g_dbg.fn_direct_no_cpu = g_dbg.fn_direct_filtered = 0;
    dbg_reply_ok(id);
}

void handle_dirty_break_clear(int id, const char*)
{
    // Drops only the active flag; the other fields of the break keep their values.
    g_dbg_dirty_break.active = 0;
    dbg_reply_ok(id);
}

void handle_pc_probe_clear(int id, const char*)
{
    // The assignment of {} resets the whole struct, so the configured sample limit is saved first
    // and put back; otherwise a clear would also lose that setting.
    const int sample_max = g_dbg_pc_probe.sample_max;
    g_dbg_pc_probe = {};
    g_dbg_pc_probe.sample_max = sample_max;
    dbg_reply_ok(id);
}

void handle_cyc_watch_clear(int id, const char*)
{
    // Kept across the reset for the same reason as the probe's sample limit: it is a setting, not
    // a result.
    const int max_hits = g_dbg_cyc_watch.max_hits;
    g_dbg_cyc_watch = {};
    g_dbg_cyc_watch.max_hits = max_hits;
    dbg_reply_ok(id);
}

void handle_wtrace_boot_reset(int id, const char*)
{
    dbg_ring_clear(g_dbg.wtrace_boot);
    // The stored count lives outside the ring, so emptying the ring alone would leave it stale.
    g_dbg.wtrace_boot_stored = 0;
    dbg_reply_ok(id);
}

void handle_wtrace_disarm_all(int id, const char*)
{
    // Zero ranges means none is armed. Entries already captured in the trace rings stay, so they
    // can still be dumped afterwards.
    g_dbg.wtrace_range_count = 0;
    dbg_reply_ok(id);
}

void handle_sreg_trace_clear(int id, const char*)
{
    dbg_ring_clear(g_dbg.sreg);
    // The remembered register values go too, so nothing recorded before the clear carries over
    // into the new trace.
    std::memset(g_dbg.sreg_last, 0, sizeof g_dbg.sreg_last);
    dbg_reply_ok(id);
}

// The clears that empty one of the server's rings, and those that call a keeper's reset.
template <DbgRing DbgState::*Ring>
void clear_ring(int id, const char*)
{
    // The ring is a template argument, so each table row gets its own function with the plain
    // handler signature and needs no wrapper.
    dbg_ring_clear(g_dbg.*Ring);
    dbg_reply_ok(id);
}

template <void (*Reset)()>
void call_reset(int id, const char*)
{
    // Suits resets that take no arguments and return nothing; the reply is sent after the reset
    // has run.
    Reset();
    dbg_reply_ok(id);
}

}  // namespace

// "wtrace_reset" and "wtrace_clear" are two names for the same clear. The null row must stay last,
// as it marks the end.
const DbgCommand kDbgClearCommands[] = {
    {"event_ring_clear", handle_event_ring_clear},
    {"fn_clear", handle_fn_clear},
    {"card_mgr_clear", clear_ring<&DbgState::card_mgr>},
    {"dirty_break_clear", handle_dirty_break_clear},
    {"mdec_trace_clear", call_reset<mdec_debug_clear>},
    {"rtrace_clear", clear_ring<&DbgState::mmio_r>},
    {"mmio_clear", clear_ring<&DbgState::mmio>},
    {"pc_probe_clear", handle_pc_probe_clear},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"call_focus_reset", clear_ring<&DbgState::call_focus>},
    {"wtrace_trans_reset", clear_ring<&DbgState::wtrace_trans>},
    {"wtrace_all_reset", clear_ring<&DbgState::wtrace_all>},
    {"wtrace_boot_reset", handle_wtrace_boot_reset},
    {"wtrace_reset", clear_ring<&DbgState::wtrace>},
    {"wtrace_clear", clear_ring<&DbgState::wtrace>},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"fntrace_clear", call_reset<fntrace_clear>},
    {"fntrace_arm_clear", call_reset<fntrace_arm_clear>},
    {"probe_clear", clear_ring<&DbgState::probe>},
    {"sreg_trace_clear", handle_sreg_trace_clear},
    {"thread_trace_clear", clear_ring<&DbgState::thread_trace>},
    {"restore_trace_clear", clear_ring<&DbgState::restore_trace>},
    {"sio_ctrl_reg_clear", clear_ring<&DbgState::sio_ctrl_reg>},
    {"dma_trace_clear", call_reset<dma_debug_clear_trace>},
    {"cdrom_trace_clear", call_reset<cdrom_debug_clear_trace>},
    {"cdrom_command_history_clear", call_reset<cdrom_debug_clear_command_history>},
    {"cdrom_sector_history_clear", call_reset<cdrom_debug_clear_sector_history>},
    {"card_data_writes_reset", call_reset<card_data_writes_reset>},
    {"card_read_summary_reset", call_reset<card_read_summary_reset>},
    {"spu_events_reset", call_reset<spu_event_reset>},
    {nullptr, nullptr},
};
