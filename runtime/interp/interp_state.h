// The interpreter's process-wide control words, counters and diagnostic records. The interrupt
// code reads the resume address and the site while the interpreter asks it to check interrupts;
// the debug server, the crash report and the shell read the counters.
#pragma once

#include <cstdint>

#include "runtime/core/fntrace.h"
#include "runtime/core/guest_run_mode.h"

// Where inside the interpreter an interrupt check comes from (g_cosim_dirty_pump_site).
enum InterpPumpSite : int32_t {
    kPumpSiteNone = 0,
    kPumpSiteTransfer = 1,        // after a control transfer inside the run loop
    kPumpSiteExpectedReturn = 2,  // the expected return address was reached
    kPumpSiteLeaveDirty = 3,      // execution leaves modified RAM
    kPumpSiteGuard = 4,           // the instruction guard stopped a long run
    kPumpSiteCallReturn = 5,      // a call from interpreted code returned
    kPumpSiteExit = 6,            // the exit pump after a long gap without a check
    kPumpSiteSlice = 7,           // delivery inside a precise slice
};

// The kernel's area: the first 64 KiB of RAM, in any segment.
inline constexpr uint32_t kInterpKernelAreaMask = 0x1FFF0000;  // none set: the first 64 KiB
inline bool interp_in_kernel_area(uint32_t address) { return (address & kInterpKernelAreaMask) == 0; }

// g_dirty_interp_active, g_dirty_safe_resume_pc and g_cosim_dirty_pump_site (an InterpPumpSite) are
// in guest_run_mode.h.
extern int32_t g_mixed_depth;                // generated calls nested inside interpreted code
extern uint64_t s_last_dirty_irq_pump_insns; // instruction count at the last check
extern int32_t s_interp_entry_poll;          // entries, for the every-64th entry poll
extern uint32_t g_dirty_interp_chain_target; // pc the last run left behind

// The instruction that stopped the interpreter, set by the instruction step.
extern int32_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;

// Counters; they only grow.
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_pczero_count;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_ram_aborts;

// The last unsupported stop (or instruction-guard yield).
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint64_t g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
// The dispatch turn (g_disp_tail_seq) of the last unsupported stop.
extern uint64_t g_dirty_ram_last_unsupported_turn;
// The counters and words the diagnostics above the runtime read at once: the instructions, blocks,
// window dispatches and interrupt checks run so far, the resume address of an interrupt taken from
// interpreted code, and the last unsupported stop.
struct InterpDiag {
    uint64_t insns_run, blocks_run, window_dispatches, pumps;
    uint32_t safe_resume_pc;
    uint32_t last_unsupported_pc, last_unsupported_insn;
    const char* last_unsupported_reason;
};
InterpDiag interp_diag();
// Whether guest code came to its end on an unsupported stop: one happened and no dispatch turn
// followed it, so the run's end is the interpreter giving up, not the guest returning.
bool dirty_ram_run_ended_on_stop();

// The first run that ended with pc 0.
extern int32_t g_pczero_latched;
extern uint32_t g_pczero_addr;
extern uint32_t g_pczero_ra;
extern int32_t g_pczero_in_exc;
extern uint32_t g_pczero_async_rfe;
extern uint32_t g_pczero_dirty_safe;

inline int dirty_ram_interp_is_active() { return int(g_dirty_interp_active); }

// Marks an unsupported instruction: nothing of it was executed.
inline void interp_mark_unsupported(uint32_t pc, uint32_t word, const char* reason)
{
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
}
