// What the guest core uses of the debug server and the crash diagnostics: the contract words it
// defines, the trace hooks at fixed call points (empty in this system), the record of unknown
// dispatches, and the fatal halt. The server itself, its commands and the crash reports grow here.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

extern CPUState* debug_cpu_ptr;       // the registered CPUState, or null
extern int32_t g_ram_read_watch_active;
extern uint64_t s_frame_count;        // host frame counter

// Guest registers 31 and 29 of the registered CPU, 0 when none is registered.
uint32_t debug_guest_ra();
uint32_t debug_guest_sp();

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

// The interpreter's poll point every 4,096 instructions: a pending request would be served here;
// without a running server there is never one. The pause wait that follows it is empty.
inline void debug_server_poll() {}
inline void debug_server_wait_if_paused() {}

// The serial port reports every register write and its register events here; without a running
// server they go nowhere.
inline void debug_server_log_sio_write(uint32_t /*address*/, uint32_t /*value*/, uint32_t /*width*/) {}
inline void starvation_ring_record(uint32_t /*code*/, uint32_t /*a*/, uint32_t /*b*/, uint32_t /*ctrl*/) {}

// Restore and thread-switch events of exception delivery and the thread scheduler; the server is
// not built yet, so they do nothing.
inline void debug_server_log_restore_event(uint32_t /*kind*/, uint32_t /*pc*/, uint32_t /*status*/) {}
inline void debug_server_log_thread_event(uint32_t /*kind*/, const CPUState* /*cpu*/, uint32_t /*a*/, uint32_t /*b*/,
                                          uint32_t /*c*/) {}

// Records a RAM word read while a watch is armed. Arming and disarming go through the setter, which
// keeps the bus's observer bit in step with g_ram_read_watch_active.
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_set_ram_read_watch(int32_t active);

// The crash-trace dispatch ring: nothing is recorded in this system, so the count is 0.
inline uint64_t crash_trace_dispatch_seq_get() { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t i);

// Ring of unknown dispatches and the table of distinct targets.
inline constexpr int kUnknownDispatchRingSize = 65536;
inline constexpr int kUnknownDispatchTargetSlots = 1024;
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint64_t frame;
};
struct UnknownDispatchTarget {
    uint32_t phys;
    uint32_t count;
};
void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t psx_unknown_dispatch_count();
const UnknownDispatchRecord* psx_unknown_dispatch_ring();
const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct);

// Writes the crash trace with the reason (standard error until the crash report is built).
void psx_crash_trace_dump(const char* reason, const char* extra);

// The reason the exit report gives for the run's end ("sdl_window_close", "netplay_escape", ...);
// the latest call wins. Empty until one is set.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin();

// Records the first reason and ends the process with status 1.
[[noreturn]] void psx_fatal_halt(const char* reason);
