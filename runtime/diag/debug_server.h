// The debug server and what the guest core uses of it and of the crash diagnostics: the contract
// words it defines, the trace hooks at fixed call points (empty in this system), the record of
// unknown dispatches and the small rings the crash report reads, and the server's start, poll, reply
// writing and input overrides. Its commands live in the dbg_cmd_*.cpp files beside this one.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

extern CPUState* debug_cpu_ptr;       // the registered CPUState, or null
extern int32_t g_ram_read_watch_active;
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

// The frame counter for readers above the runtime: the host advances it once per vblank, the
// self-check's loads set it back, and each boot starts it again from 0 together with the
// last-store word.
uint64_t debug_frame_count();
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

// The server: one JSON request line per connection on a local TCP port, run on the emulation thread
// between two guest instructions, answered and closed. Nothing starts it in the product; developer
// builds and tests call debug_server_init.
inline constexpr int kDebugServerDefaultPort = 4370;
inline constexpr int kDebugReplyTimeoutMs = 30000;
inline constexpr const char* kDebugTokenFileName = "debug_server_token";
struct DebugServerOptions {
    int port = kDebugServerDefaultPort;  // 0: any free port (tests), read back with debug_server_port
    const char* bind_host = "127.0.0.1";  // loopback unless a setting asks for another address
    int reply_timeout_ms = kDebugReplyTimeoutMs;  // how long a client waits for the emulation thread
};
// Starts the server with the default options and `port` when positive. Returns 1 when listening.
int debug_server_init(int port);
int debug_server_init_with(const DebugServerOptions& options);
// Stops the I/O thread and closes the socket; the rings and the phase sampler stay.
void debug_server_shutdown();
// The bound port (0 when not listening) and the last socket error (0 when none).
int debug_server_port();
int debug_server_get_status(int* listen_error);
// The token a request must carry in its "token" field: written at start to the owner-only file
// kDebugTokenFileName in the diagnostics folder. Empty before start.
const char* debug_server_token();
// Milliseconds spent sending replies, summed (the freeze heartbeat's "tcp_send_stall_ms").
uint64_t debug_server_send_stall_ms();

// Serves a pending request, if any, on the calling (emulation) thread. The interrupt check, the
// serial port and the interpreter call it on their cadence; before start it costs one flag test.
extern bool g_debug_server_started;
void debug_server_serve_pending();
inline void debug_server_poll()
{
    if (g_debug_server_started)
        debug_server_serve_pending();
}
// True while started and not inside a command: a poll can serve a request.
bool debug_server_can_serve();
// The per-frame recorder (no caller in this program): fills the frame history, the display ring and
// the fingerprint ring for the frame counter, advances it and returns the fingerprint ring's head.
uint32_t debug_server_record_frame();
// Pausing is not offered, so the wait after a poll is empty.
inline void debug_server_wait_if_paused() {}

// Reply building, for the commands: pieces appended to the reply of the running command, each
// followed by a newline; nothing happens outside a command.
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Input overrides, for a host input path to consult each frame (none does in this system).
int32_t debug_server_get_input_override();
int debug_server_get_axis_override(uint8_t axes[4]);
int debug_server_turbo_enabled();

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

// Records a RAM word read while a watch is armed. Arming and disarming go through the setter, which
// keeps the bus's observer bit in step with g_ram_read_watch_active.
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value);
void debug_server_set_ram_read_watch(int32_t active);
// The watched range [lo, hi) of RAM offsets and the frame whose reads are recorded (-1: none); the
// debug server sets them when it starts.
void debug_server_set_ram_read_range(uint32_t lo, uint32_t hi, int64_t frame);
inline constexpr int kRamReadRecordCap = 400000;
struct RamAccessRecord {
    uint32_t kind;  // 4: a RAM read
    uint32_t offset, value, pc, ra;
    uint64_t cycle;
};
inline constexpr uint32_t kRamAccessRead = 4;
const RamAccessRecord* debug_server_ram_reads(uint32_t* count, uint64_t* overflow);
// Arms the recording of one frame's accesses (-1: none), discarding the previous recording.
void debug_server_arm_record_frame(int64_t frame);
int64_t debug_server_record_frame_target();

// The crash-trace dispatch ring: nothing is recorded in this system, so its sequence stays 0.
inline uint64_t crash_trace_dispatch_seq_get() { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t seq);

// Ring of unknown dispatches and the table of distinct targets. Both live in zero-filled memory
// reserved with the program, so recording never allocates and never fails.
inline constexpr int kUnknownDispatchRingSize = 65536;
inline constexpr int kUnknownDispatchTargetSlots = 1024;
struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;  // low half of the frame counter
};
struct UnknownDispatchTarget {
    uint32_t phys;  // 0: free slot
    uint64_t count;
};
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_unknown_seq_get();
// Copies the record in slot seq mod the ring size.
void crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq);
const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct);
// Empties the target table and files the records still in the ring again.
void psx_unknown_dispatch_rebuild_targets();
// Clears the ring and the target table (tests and the debug server's reset).
void psx_unknown_dispatch_reset();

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
// The cycle watch and the one-shot dirty-address break, given each PC to look at (no caller in
// this program): records the watch's hits, and returns 1 when the break fires at pc.
int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu);
inline void debug_server_log_call_entry_cpu(const CPUState* /*cpu*/) {}

// BIOS calls: a ring of the calls and a table of the distinct {table, index} pairs; no caller in
// this program, so both stay empty.
inline constexpr int kBiosCallRingSize = 65536;
inline constexpr int kBiosCallPairSlots = 2048;
struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exception;
};
struct BiosCallPair {
    uint32_t table, index;
    uint64_t count;  // 0: free slot
};
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
const BiosCallRecord* psx_bioscall_ring(uint64_t* seq);
const BiosCallPair* psx_bioscall_pairs();

#include "runtime/diag/crash_report.h"
