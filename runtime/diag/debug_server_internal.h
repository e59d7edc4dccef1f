// Inside the debug server: the command table, the state its commands share (the rings the server
// reserves when it starts, the watches and the input overrides) and the shared dump helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/diag/debug_reply.h"
#include "runtime/diag/debug_request.h"
#include "runtime/diag/debug_server.h"

// A command: its name and its handler, which takes the request id and text and appends the reply.
using DbgHandler = void (*)(int id, const char* request);
struct DbgCommand {
    const char* name;
    DbgHandler handler;
};
// One table per command family, each ended by an entry with a null name.
extern const DbgCommand kDbgServerCommands[];
extern const DbgCommand kDbgClearCommands[];
extern const DbgCommand kDbgRingStatCommands[];
extern const DbgCommand kDbgOverlayCommands[];
extern const DbgCommand kDbgInterpCommands[];
extern const DbgCommand kDbgCdromCommands[];
extern const DbgCommand kDbgSioCommands[];
extern const DbgCommand kDbgAudioCommands[];
extern const DbgCommand kDbgDeviceCommands[];
extern const DbgCommand kDbgGpuCommands[];
extern const DbgCommand kDbgInputCommands[];
extern const DbgCommand kDbgFrameCommands[];
extern const DbgCommand kDbgWidescreenCommands[];
extern const DbgCommand kDbgGpuStateCommands[];
extern const DbgCommand kDbgFrameHistoryCommands[];
extern const DbgCommand kDbgStatsCommands[];
extern const DbgCommand kDbgPhaseCommands[];
extern const DbgCommand kDbgFnTraceCommands[];
extern const DbgCommand kDbgWriteTraceCommands[];
extern const DbgCommand kDbgDeviceTraceCommands[];
extern const DbgCommand kDbgControlRingCommands[];
extern const DbgCommand kDbgMemoryCommands[];
extern const DbgCommand kDbgSchedRingCommands[];
extern const DbgCommand kDbgHistoryCommands[];
extern const DbgCommand kDbgAccessCommands[];
extern const DbgCommand kDbgScreenCommands[];
extern const DbgCommand kDbgArmingCommands[];
extern const DbgCommand kDbgRunCommands[];
extern const DbgCommand kDbgRenderDiagCommands[];
extern const DbgCommand kDbgCensusCommands[];
// The first command of that name in table order, or null.
DbgHandler dbg_find_command(const char* name);
// Runs one request that passed the I/O thread's checks, on the emulation thread: the handler of its
// command ("cmd", or the whole line as a bare word) fills the reply buffer. Returns the reply's size.
size_t dbg_run_request(const std::string& request);

// A file a command writes: a plain name under the diagnostics folder. On refusal the error reply is
// sent and false returned.
bool dbg_output_path(int id, const char* name, char* out, size_t cap);

// Rings the server reserves (zero-filled) when it starts; null before.
inline constexpr uint32_t kDbgFrameHistory = 36000;
inline constexpr uint32_t kDbgWtraceCap = 262144;
inline constexpr uint32_t kDbgWtraceAllCap = 4194304;
inline constexpr uint32_t kDbgWtraceTransCap = 1048576;
inline constexpr uint32_t kDbgFnRingCap = 262144;
inline constexpr uint32_t kDbgCallFocusCap = 1048576;
inline constexpr uint32_t kDbgEvcbRingCap = 4096;
inline constexpr uint32_t kDbgEvcbMaxEntries = 32;
inline constexpr uint32_t kDbgMmioTraceCap = 262144;
inline constexpr uint32_t kDbgGp1TraceCap = 524288;
inline constexpr uint32_t kDbgMmioRtraceCap = 262144;
inline constexpr uint32_t kDbgSregTraceCap = 262144;
inline constexpr uint32_t kDbgProbeTraceCap = 65536;
inline constexpr uint32_t kDbgCardMgrCap = 65536;
inline constexpr uint32_t kDbgThreadTraceCap = 65536;
inline constexpr uint32_t kDbgRestoreTraceCap = 65536;
inline constexpr uint32_t kDbgSioCtrlRegCap = 65536;
inline constexpr int kDbgWtraceRangeMax = 64;
inline constexpr int kDbgRtraceRangeMax = 8;
inline constexpr int kDbgSnapshotSlots = 4;
inline constexpr int kDbgWatchpoints = 8;
inline constexpr uint32_t kDbgFnFilterHiDefault = 0xFFFFFFFF;

struct DbgFrameRecord {
    uint64_t frame;
    int32_t verify;  // -1 not verified, 0 failed, 1 passed
    uint32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo, sr, cause, epc, i_stat, i_mask;
    int32_t disp_x, disp_y, disp_w, disp_h, disp_off;
    uint32_t pad_buttons, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t dispatch_total;
    char func[16];
    uint32_t snapshot_addr[kDbgSnapshotSlots];
    uint8_t snapshot_bytes[kDbgSnapshotSlots][128];
};
// The main and boot write traces.
struct DbgWriteRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3,
        s4, s5, frame;
    uint8_t width;
    int8_t dma_ch;  // -1: a CPU store
};
// Every traced write in brief.
struct DbgWriteAllRecord {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t width;
};
// Value transitions.
struct DbgWriteTransRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t width;
};
struct DbgFnRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};
struct DbgFnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};
inline constexpr int kDbgCallFocusValues = 50;
// The values of a call-focus record in their order: registers, stack words and the object's fields.
extern const char* const kDbgCallFocusNames[kDbgCallFocusValues];
struct DbgCallFocusRecord {
    uint64_t seq;
    uint32_t v[kDbgCallFocusValues];  // v[0] func, v[3] frame
};
inline constexpr int kDbgCardMgrWords = 24;
extern const char* const kDbgCardMgrWordNames[kDbgCardMgrWords];
struct DbgCardMgrRecord {
    uint64_t seq;
    uint32_t func, ra, pc, a0, a1, a2, a3, v0, t0, t1, frame;
    uint32_t words[kDbgCardMgrWords];
    uint32_t rep;
    uint8_t src;
};
// I/O register writes and reads, and GP1 writes.
struct DbgMmioRecord {
    uint64_t seq;
    uint32_t addr, value, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t width;
};
// Saved registers at scheduler yields.
struct DbgSregRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s[8], prev_s[4], a0, a1, a2, a3, stk10, stk14, stk18, stk1c, stk20, stk28, stk40,
        task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
};
// A thread switch: the fields in the order append_thread_entry prints them.
inline constexpr int kDbgThreadFields = 38;
extern const char* const kDbgThreadFieldNames[kDbgThreadFields];
struct DbgThreadRecord {
    uint64_t seq;
    uint32_t kind;
    uint32_t v[kDbgThreadFields];  // current_tcb .. imask
    uint32_t frame;
    uint8_t in_exc;
};
struct DbgRestoreRecord {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc,
        istat, imask, frame;
    uint8_t in_exc;
};
struct DbgSioCtrlRecord {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
};
struct DbgProbeRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc;
    uint64_t byte_seq;
    uint32_t ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame, in_exc;
};
struct DbgEvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    uint32_t tag_exit, evcb_base, evcb_total_bytes, entry_count, a0, a1, v0, counter_7514, flag_755a, flag_75c0,
        frame;
    uint32_t words[kDbgEvcbMaxEntries][7];
};
struct DbgRing {
    void* storage = nullptr;
    size_t entry_size = 0;
    uint64_t capacity = 0;
    uint64_t count = 0;  // entries ever appended
    uint64_t head = 0;   // next write slot (rings that keep one)
};
// Count and head 0; the storage zeroed when it exists.
void dbg_ring_clear(DbgRing& ring);
// The slot of the i-th record of a walk over a ring with a head: newest first from the slot before
// the head, or oldest first (slot 0 before the ring wraps, the head after).
inline uint64_t dbg_ring_slot(const DbgRing& ring, uint64_t i, bool newest)
{
    if (newest)
        return (ring.head + ring.capacity - 1 - i % ring.capacity) % ring.capacity;
    const uint64_t start = ring.count < ring.capacity ? 0 : ring.head;
    return (start + i) % ring.capacity;
}

struct DbgState {
    DbgFrameRecord* frame_history = nullptr;
    uint64_t history_count = 0;
    DbgRing wtrace, wtrace_boot, wtrace_all, wtrace_trans, fn_entry, fn_exit, call_focus, evcb, mmio, gp1, mmio_r;
    DbgRing sreg, probe, card_mgr, thread_trace, restore_trace, sio_ctrl_reg;
    uint32_t sreg_last[64];
    uint64_t wtrace_boot_stored = 0;
    DebugRange wtrace_ranges[kDbgWtraceRangeMax];
    int wtrace_range_count = 0;
    int wtrace_boot_range_count = 0;
    int wtrace_trans_range_count = 0;
    DebugRange rtrace_ranges[kDbgRtraceRangeMax];
    int rtrace_range_count = 0;
    // The function trace.
    uint32_t fn_filter_lo = 0, fn_filter_hi = kDbgFnFilterHiDefault;
    int fn_active = 0;
    uint32_t fn_stack_top = 0;
    uint64_t fn_unmatched_returns = 0, fn_stack_overflows = 0, fn_tail_calls = 0;
    uint64_t fn_direct_seen = 0, fn_direct_no_cpu = 0, fn_direct_filtered = 0;
    // The EvCB walk.
    uint64_t evcb_entry_count = 0, evcb_exit_count = 0, evcb_unwound_count = 0;
    uint32_t evcb_pending_active = 0;
    // Snapshot slots and watchpoints.
    uint32_t snapshot_addr[kDbgSnapshotSlots] = {};
    int snapshot_active[kDbgSnapshotSlots] = {};
    uint32_t watch_addr[kDbgWatchpoints] = {};
    int watch_enabled[kDbgWatchpoints] = {};
    uint8_t watch_last[kDbgWatchpoints] = {};
};
extern DbgState g_dbg;
// Reserves the rings, once, and sets the initial ranges and watches.
void dbg_state_init();

// The PC probe: up to 16 guest PCs with their hit records, and a list of samples.
inline constexpr int kDbgPcProbeSlots = 16;
inline constexpr int kDbgPcProbeSamplesMax = 64;
inline constexpr int kDbgPcProbeSampleDefault = 32;
struct DbgPcProbeSlot {
    uint32_t pc;
    uint64_t count, t0_zero, t0_nonzero;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index;
    uint64_t last_frame;
};
struct DbgPcProbeSample {
    uint32_t pc;
    uint64_t frame;
    uint32_t t0, fp, v0, mode, depth, ot_base, ot_index;
};
struct DbgPcProbe {
    int armed;
    int n_pcs;
    int sample_max = kDbgPcProbeSampleDefault;
    int samples_n;
    DbgPcProbeSlot slots[kDbgPcProbeSlots];
    DbgPcProbeSample samples[kDbgPcProbeSamplesMax];
};
// The cycle watch: arrivals at an anchor, or passages from the anchor to an end address.
inline constexpr int kDbgCycWatchMaxHits = 16;
inline constexpr int kDbgCycWatchHitsCap = 1024;
struct DbgCycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};
struct DbgCycWatch {
    uint32_t anchor, anchor_phys, end, end_phys;
    int armed;
    int in_region;
    uint64_t region_start;
    int max_hits = kDbgCycWatchMaxHits;
    int hits;
    uint32_t last_phys = 0xFFFFFFFF;  // the PC and cycle of the previous look, to skip repeats
    uint64_t last_cycle = ~0ull;
    DbgCycHit list[kDbgCycWatchHitsCap];
};
// The dirty-code break: a range and the state at its last hit.
struct DbgDirtyBreak {
    int active;
    uint32_t lo, hi;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp;
    uint64_t frame;
};
extern DbgPcProbe g_dbg_pc_probe;
// Adds a PC (physical) to the probe table unless it is 0, already there or the table is full; the
// list form splits at commas, spaces, tabs and newlines and reads each piece with base prefixes.
void pc_probe_add(uint32_t pc);
void pc_probe_parse_list(const char* text);
extern DbgCycWatch g_dbg_cyc_watch;
extern DbgDirtyBreak g_dbg_dirty_break;
extern uint64_t g_capture_freeze_frame;

// One serial byte-trace record and one serial interrupt record as list elements, shared by the
// ring dumps and the window commands.
struct SioTraceRecord;
struct SioIrqRecord;
void dbg_sio_trace_entry(DbgReply& r, const SioTraceRecord& e);
void dbg_sio_irq_entry(DbgReply& r, const SioIrqRecord& e);

// One EvCB-walk snapshot as JSON: the value of `key`, or (key null) an element of the enclosing list.
void emit_evcb_snapshot_json(DbgReply& r, const DbgEvcbSnapshot& snapshot, const char* key = nullptr);

// The display-capture ring of the frame recorder (64 slots of {valid, frame}).
inline constexpr int kDbgDisplayRing = 64;
inline constexpr int kDbgDisplayMaxW = 640;
inline constexpr int kDbgDisplayMaxH = 256;
inline constexpr int kDbgVramW = 1024;
inline constexpr int kDbgVramH = 512;
struct DbgDisplaySlot {
    int valid;
    uint64_t frame;
    int width, height, depth24;
};
extern DbgDisplaySlot g_dbg_display_ring[kDbgDisplayRing];
extern bool g_dbg_display_pixels;  // the pixel copies exist
// A slot's display copy (rows of kDbgDisplayMaxW pixels) and its whole-VRAM copy; null before the
// recorder first fills the ring.
const uint16_t* dbg_display_slot_pixels(int slot);
const uint16_t* dbg_display_slot_vram(int slot);

// The fingerprint ring of the frame recorder.
inline constexpr uint32_t kDbgFingerprints = 32768;
inline constexpr uint64_t kDbgFingerprintSeed = 0x14650FB0739D0383ull;
struct DbgFingerprint {
    uint64_t frame;
    uint64_t write_hash, pc_hash;
    uint32_t write_count;
    uint64_t io_hash;
    uint32_t io_count;
    uint64_t stack_hash;
    uint32_t stack_count;
    uint64_t cycles;
};
extern DbgFingerprint g_dbg_fp_ring[kDbgFingerprints];
extern uint32_t g_dbg_fp_head;
extern uint64_t g_dbg_fp_total;
