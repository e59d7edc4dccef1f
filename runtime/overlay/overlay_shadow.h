// The shadow diff of native overlay code against the interpreter, and the fingerprint log of
// register states around calls, as dispatch, the loader and diagnostics see them. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

struct OverlayShadowDivergence;

// For dispatch and the loader: the diff switches as dispatch tests them, the diff of one candidate,
// the clean-up after an unwind (to the exception frame of `epoch`, or to the scheduler loop), the
// switches read at boot and the full reset.
extern int s_diff_mode;
extern uint32_t s_diff_addr;
extern int s_in_shadow;
extern int s_shadow_cand;
extern uint64_t s_diffgate_interp;
int cand_selected_for_diff(int ci);
void run_shadow_diff(CPUState* cpu, int ci, uint32_t pc);
void shadow_fix_escape(uint64_t epoch);
void shadow_fix_scheduler_escape();
void shadow_read_switches();
void shadow_reset_all();

// The diff's counters, its divergence records (the count) and the register detail of the first
// divergence (1 when one was captured), for the loader's diagnostics.
struct OverlayShadowCounters {
    uint64_t calls, divergences, skipped_device, interior_gated;
    int in_shadow;
    uint32_t escapes, escapes_native;
};
void overlay_shadow_counters(OverlayShadowCounters* out);
int overlay_shadow_records(const OverlayShadowDivergence** records);
int overlay_shadow_detail(uint32_t* entry, const uint32_t** native, const uint32_t** interp);

// 1 (and a bail raised) when a shadow replay is running and a guest thread switch must not happen.
int overlay_loader_shadow_native_thread_switch_bail();

// The shadow diff; the setter returns the new state as 0 or 1.
int overlay_loader_set_diff_mode(int on);
int overlay_loader_diff_mode();
// Restricts the diff to one address (physical; 0 = every candidate).
void overlay_loader_set_diff_addr(uint32_t addr);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_entry);

// The fingerprint log of register states around calls (PSX_OVERLAY_FP_LOG).
// kOverlayFpRegs is the interpreter's, in overlay_entry_hooks.h.
int overlay_fp_enabled();
void overlay_regs_snap(uint32_t* snapshot, const CPUState* cpu);  // r0..r31, HI, LO
uint32_t overlay_regs_crc(const CPUState* cpu);
void overlay_fp_log(uint32_t pc, const uint32_t* input_snapshot, const CPUState* cpu, int native);
// The last records (at most 65,536, oldest first) as a JSON array at path; the count, -1 when the
// file cannot be written.
int overlay_loader_write_fp_file(const char* path);
