// Lockstep record and replay of guest memory traffic. Recording keeps the reads and writes the
// memory bus passes in (not those of exception handlers or DMA, nor any while the suppression
// counter is raised); a replay answers the same reads from the trace without touching the bus,
// compares the writes and charges no cycles. The overlay shadow diff records the interpreter's run
// of a block and replays the native overlay function against it. The function-compare hooks at
// generated calls from the interpreter count what they see.
#pragma once

#include <cstdint>

#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"

// The mode, replay and suppression words (g_ls_*) are the bus's, in bus_recorders.h.
inline constexpr uint32_t kLsTraceCapacity = 65536;

enum LsAccessKind : uint32_t { kLsRead = 0, kLsWrite = 1 };
enum LsMismatchKind : uint32_t { kLsMismatchNone = 0, kLsMismatchReadAddr = 1, kLsMismatchWriteAddr = 2, kLsMismatchWriteValue = 3 };

struct LsTraceEntry {
    uint32_t kind;  // LsAccessKind
    uint32_t size;  // 1, 2 or 4
    uint32_t address;
    uint32_t value;
};

// Recording: refused (0) while a record, replay or function compare is active.
int ls_shadow_record_begin();
// Stops recording; 1 unless the trace overflowed.
int ls_shadow_record_end(uint32_t* count, int* saw_exception);
void ls_note_exception_entry();
// Replay of the last recording: refused (0) while anything else is active or after an overflow.
int ls_shadow_replay_begin();
// Ends the replay; 1 when nothing mismatched, the trace was not exhausted and all of it was used.
int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort();

// The bus side. Recording: appends the access (the read's result is value). Replay: a read answers
// the recorded value (0 on a mismatch or an exhausted trace), a write is compared.
uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value);

// The recorded trace, for diagnostics.
const LsTraceEntry* ls_trace(uint32_t* count);

void ls_suppress_begin();
void ls_suppress_end();

// Function compare around generated calls made from interpreted code.
void ls_func_set_window(uint64_t first_frame, uint64_t last_frame);
void ls_func_enter(uint32_t pc, CPUState* cpu);
void ls_func_exit(uint32_t pc, CPUState* cpu, int result);

struct LsFuncCounters {
    uint64_t disabled;      // outside the frame window or not game RAM
    uint64_t conflicting;   // another lockstep mode was active
    uint64_t in_exception;  // called while a guest exception was delivered
    uint64_t armed;
    uint64_t unhandled;     // armed calls whose compare had no recording to run against
};
const LsFuncCounters& ls_func_counters();
void ls_func_set_record_only(int32_t flag);

// The block-level comparison's record-only flag and window (start and second value kept as given),
// and the two comparison results as JSON object texts; each returns the length written.
void ls_set_record_only(int32_t flag);
void ls_set_window(int64_t start, int64_t second);
int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);
