// The words the guest core and the devices stamp their diagnostic records with: the registered
// CPUState, the frame counter, the contract's last-store and recent-function words, and the trace
// hooks at fixed call points (empty in this system). They sit below the devices and the debug server
// alike: nothing here calls a device or a debug command.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/diag_word.h"

extern CPUState* debug_cpu_ptr;       // the registered CPUState, or null
extern uint64_t s_frame_count;        // the debug frame counter: presented vblanks

// Registers the one CPUState, once, before guest code runs; read back by the diagnostics above the
// runtime (null when none is registered).
void debug_server_set_cpu(CPUState* cpu);
CPUState* debug_server_cpu();
// Guest registers 31 and 29 of the registered CPU, 0 when none is registered.
uint32_t debug_guest_ra();
uint32_t debug_guest_sp();
// The guest PC of the last generated store (g_debug_last_store_pc).
uint32_t debug_last_store_pc();

// The frame counter: the host advances it once per vblank, the self-check's loads set it back, and
// each boot starts it again from 0 together with the last-store word. The freeze heartbeat reads it
// from its own thread, so every access is a diagnostic word's.
inline uint64_t debug_frame_count() { return diag_word_load(s_frame_count); }
void debug_frame_count_set(uint64_t frame);
void debug_frame_count_advance();
void debug_server_reset_for_boot();

// Trace hooks; they do nothing in this system, only their call points are fixed.
inline void debug_server_trace_dispatch(uint32_t /*key*/) {}
inline void debug_server_trace_write_check(uint32_t /*addr*/, uint32_t /*old_value*/, uint32_t /*new_value*/,
                                           uint32_t /*width*/) {}
inline void debug_server_trace_mmio_read(uint32_t /*addr*/, uint32_t /*value*/, uint32_t /*width*/) {}
inline void debug_server_trace_mmio_write(uint32_t /*addr*/, uint32_t /*value*/, uint32_t /*width*/) {}

// The starvation watchdog and its PC sampler: cycle accounting calls them on a fixed cadence; they
// do nothing in this system.
inline void starvation_watchdog_check() {}
inline void starvation_ring_pc_sample() {}

// Pausing is not offered, so the wait after a poll is empty.
inline void debug_server_wait_if_paused() {}

// The serial port reports every register write and its register events here; the rings that would
// keep them are not kept in this system, so they go nowhere.
inline void debug_server_log_sio_write(uint32_t /*address*/, uint32_t /*value*/, uint32_t /*width*/) {}
inline void starvation_ring_record(uint32_t /*code*/, uint32_t /*a*/, uint32_t /*b*/, uint32_t /*ctrl*/) {}
// The starvation ring keeps nothing in this system: its total is 0 and no record is held; the
// start-up resets it all the same.
struct StarvationRecord {
    uint64_t seq;
    uint32_t kind;
    uint64_t cyc, us;
    uint32_t func, store_pc, in_exc;
};
inline void starvation_ring_reset() {}
inline uint64_t starvation_ring_total() { return 0; }
inline int starvation_ring_get(uint64_t /*seq*/, StarvationRecord* /*out*/) { return 0; }

// Restore and thread-switch events of exception delivery and the thread scheduler; their rings are
// not kept in this system, so they do nothing.
inline void debug_server_log_restore_event(uint32_t /*kind*/, uint32_t /*pc*/, uint32_t /*status*/) {}
inline void debug_server_log_thread_event(uint32_t /*kind*/, const CPUState* /*cpu*/, uint32_t /*a*/, uint32_t /*b*/,
                                          uint32_t /*c*/) {}

// The generated-code contract words the crash report reads besides the dispatch loop's: the
// recent-function ring and the recursion word, which nothing writes in this program.
inline constexpr uint32_t kRecentFnRingSize = 64;
extern uint32_t g_psx_recent_fn[kRecentFnRingSize];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;

// The call-entry profile, fixed and empty in this program; returns the text's length.
int ce_profile_json(char* buf, int size);

// The FMV-quiet switch and the call-entry hook: no caller in this program.
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet();
void debug_server_log_call_entry_fn(uint32_t pc);
inline void debug_server_log_probe() {}
inline void debug_server_cyc_observe() {}
inline void debug_server_log_call_entry_cpu(const CPUState* /*cpu*/) {}
