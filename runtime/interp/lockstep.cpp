/*
 * Captures a run's guest reads and writes in one trace array and checks a second run against it,
 * entry by entry and in order. A begin call resets the state of its pass and sets the mode, the
 * hooks then take each access the bus passes in, and the end call clears the mode and gives the
 * result. Both passes share the array and s_count, so a replay runs against what the last
 * recording left. The function-compare part keeps its own counters; it reads the mode to detect a
 * conflict and, through s_func_armed, holds off a new pass.
 */
#include "runtime/core/debug_words.h"
#include "runtime/interp/lockstep.h"

#include <cstdio>
#include <memory>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"

namespace {

inline constexpr uint32_t kGameRamLo = 0x10000;
inline constexpr uint32_t kGameRamHi = 0x1FFFFF;  // inclusive

// The trace is allocated by the first recording.
std::unique_ptr<LsTraceEntry[]> s_trace;
uint32_t s_count = 0;
// Outlives the end of the recording, because a truncated trace must also refuse the replay that
// would follow.
bool s_overflow = false;
bool s_saw_exception = false;

// Counts the entries already taken, so the entry under comparison is at this index minus one.
uint32_t s_replay_index = 0;
bool s_exhausted = false;
struct Mismatch {
    uint32_t index, kind, pc, addr, expected, actual;
} s_mismatch{};

LsFuncCounters s_func{};
uint64_t s_func_first_frame = 1;
uint64_t s_func_last_frame = 0;  // empty window
// Depth of armed calls that have not exited yet; nested calls each add one.
int32_t s_func_armed = 0;
int32_t s_func_record_only = 0;
int32_t s_block_record_only = 0;
int64_t s_block_window_start = -1, s_block_window_second = -1;

void append(uint32_t kind, uint32_t addr, uint32_t size, uint32_t value)
{
    // A full trace drops the access but lets the guest run on; the flag is what tells the caller
    // that the trace is incomplete.
    if (s_count >= kLsTraceCapacity) {
        s_overflow = true;
        return;
    }
    s_trace[s_count++] = {kind, size, addr, value};
}

void note_mismatch(uint32_t kind, uint32_t addr, uint32_t expected, uint32_t actual)
{
    // Only the first mismatch is kept, since those after it may merely follow from the two runs
    // having parted.
    if (s_mismatch.kind != kLsMismatchNone)
        return;
    // The entry just taken is the one that did not match.
    s_mismatch = {s_replay_index - 1, kind, g_debug_last_store_pc, addr, expected, actual};
}

// The next recorded entry of the replay, or null (the trace is then exhausted).
const LsTraceEntry* next_entry()
{
    if (s_replay_index >= s_count) {
        s_exhausted = true;
        return nullptr;
    }
    return &s_trace[s_replay_index++];
}

// The array and its indexes serve one pass at a time, so both begin functions ask this before
// resetting anything.
bool busy() { return g_ls_mode != 0 || g_ls_replay_active != 0 || s_func_armed != 0; }

// Every change of the mode goes through here, so that the bus's observer bit follows it and the bus
// reports to this recorder.
void set_mode(int32_t mode)
{
    // Bound before the observer bit is raised, so the bus has its hooks by the time it starts
    // reporting.
    bus_bind_lockstep_recorder({ls_read_hook, ls_write_hook, ls_note_exception_entry});
    g_ls_mode = mode;
    memory_set_observer(kBusObserveLockstep, mode != 0);
}

}  // namespace

int ls_shadow_record_begin()
{
    if (busy())
        return 0;
    if (s_trace == nullptr)
        s_trace = std::make_unique<LsTraceEntry[]>(kLsTraceCapacity);
    // Old entries stay in the array; s_count alone says how many are valid.
    s_count = 0;
    s_overflow = false;
    s_saw_exception = false;
    set_mode(kLsModeRecord);
    return 1;
}

int ls_shadow_record_end(uint32_t* count, int* saw_exception)
{
    // Tests the mode so that a stray call cannot stop a running replay.
    if (g_ls_mode == kLsModeRecord)
        set_mode(0);
    if (count != nullptr)
        *count = s_count;
    if (saw_exception != nullptr)
        *saw_exception = s_saw_exception ? 1 : 0;
    return s_overflow ? 0 : 1;
}

void ls_note_exception_entry()
{
    if (g_ls_mode == kLsModeRecord)
        s_saw_exception = true;
}

int ls_shadow_replay_begin()
{
    // A null trace means nothing was ever recorded. A recording with zero entries is accepted, and
    // then matches only a run that makes no access.
    if (busy() || s_overflow || s_trace == nullptr)
        return 0;
    s_replay_index = 0;
    s_exhausted = false;
    s_mismatch = {};
    ls_set_replay_active(1);
    set_mode(kLsModeReplay);
    return 1;
}

int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual)
{
    if (g_ls_mode == kLsModeReplay)
        set_mode(0);
    ls_set_replay_active(0);
    const Mismatch& m = s_mismatch;
    // Without a mismatch this is the number of entries used: 10 recorded and 8 replayed gives
    // index 8, kind none and result 0.
    if (index != nullptr)
        *index = m.kind != kLsMismatchNone ? m.index : s_replay_index;
    if (kind != nullptr)
        *kind = m.kind;
    if (pc != nullptr)
        *pc = m.pc;
    if (addr != nullptr)
        *addr = m.addr;
    if (expected != nullptr)
        *expected = m.expected;
    if (actual != nullptr)
        *actual = m.actual;
    return m.kind == kLsMismatchNone && !s_exhausted && s_replay_index == s_count ? 1 : 0;
}

void ls_shadow_abort()
{
    // Drops either pass without a verdict; the trace and any noted mismatch stay as they are.
    set_mode(0);
    ls_set_replay_active(0);
}

uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value)
{
    if (g_ls_mode == kLsModeRecord) {
        append(kLsRead, addr, size, value);
        return value;
    }
    if (g_ls_mode != kLsModeReplay)
        return value;
    // The entry is used up even when it does not match, so the next access is compared with the
    // one after it.
    const LsTraceEntry* e = next_entry();
    if (e == nullptr)
        return 0;
    // A read that meets a recorded write, or differs only in size, is reported as this kind too;
    // expected and actual then hold addresses, which may be equal.
    if (e->kind != kLsRead || e->size != size || e->address != addr) {
        note_mismatch(kLsMismatchReadAddr, addr, e->address, addr);
        return 0;
    }
    return e->value;
}

void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value)
{
    if (g_ls_mode == kLsModeRecord) {
        append(kLsWrite, addr, size, value);
        return;
    }
    if (g_ls_mode != kLsModeReplay)
        return;
    const LsTraceEntry* e = next_entry();
    if (e == nullptr)
        return;
    // The value is compared only once kind, size and address agree, so a value mismatch implies
    // the right location.
    if (e->kind != kLsWrite || e->size != size || e->address != addr)
        note_mismatch(kLsMismatchWriteAddr, addr, e->address, addr);
    else if (e->value != value)
        note_mismatch(kLsMismatchWriteValue, addr, e->value, value);
}

const LsTraceEntry* ls_trace(uint32_t* count)
{
    *count = s_count;
    return s_trace.get();
}

void ls_suppress_begin() { ++g_ls_suppress_record; }

void ls_suppress_end()
{
    // Stops at zero, so an unpaired end cannot drive the counter negative.
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}

void ls_func_set_window(uint64_t first_frame, uint64_t last_frame)
{
    s_func_first_frame = first_frame;
    s_func_last_frame = last_frame;
}

void ls_func_enter(uint32_t pc, CPUState* /*cpu*/)
{
    const uint32_t phys = psx_phys(pc);
    // The tests run in this order and each call lands in exactly one of the four counters. The
    // initial window of 1 to 0 excludes every frame: frame 0 is below the first and frame 1 is
    // above the last.
    if (debug_frame_count() < s_func_first_frame || debug_frame_count() > s_func_last_frame || phys < kGameRamLo || phys > kGameRamHi) {
        ++s_func.disabled;
    } else if (g_ls_mode != 0 || g_ls_replay_active != 0) {
        ++s_func.conflicting;
    } else if (psx_get_in_exception() != 0) {
        ++s_func.in_exception;
    } else {
        ++s_func.armed;
        // From here until the matching exit busy() is true and no record or replay can begin.
        ++s_func_armed;
    }
}

void ls_func_exit(uint32_t /*pc*/, CPUState* /*cpu*/, int /*result*/)
{
    // No leader hook starts the recording a compare runs against, so an armed call ends unhandled.
    if (s_func_armed > 0) {
        --s_func_armed;
        ++s_func.unhandled;
    }
}

const LsFuncCounters& ls_func_counters() { return s_func; }

void ls_func_set_record_only(int32_t flag) { s_func_record_only = flag; }

void ls_set_record_only(int32_t flag) { s_block_record_only = flag; }

void ls_set_window(int64_t start, int64_t second)
{
    s_block_window_start = start;
    s_block_window_second = second;
}

int ls_get_diverge_json(char* buf, int size)
{
    const Mismatch& m = s_mismatch;
    // The frame is the count at the time of this query, and "block" carries the trace index of the
    // mismatch.
    const int n = std::snprintf(buf, size_t(size),
                                "{\"found\":%s,\"kind\":%u,\"frame\":%llu,\"block\":%u,\"pc\":\"0x%08X\","
                                "\"addr\":\"0x%08X\",\"expected\":\"0x%08X\",\"actual\":\"0x%08X\","
                                "\"record_only\":%d,\"window\":[%lld,%lld]}",
                                m.kind != kLsMismatchNone ? "true" : "false", m.kind,
                                static_cast<unsigned long long>(debug_frame_count()), m.index, m.pc, m.addr, m.expected,
                                m.actual, s_block_record_only, static_cast<long long>(s_block_window_start),
                                static_cast<long long>(s_block_window_second));
    // snprintf returns the untruncated length, so a 200-character text in a 64-byte buffer is
    // reported as the 63 characters that fit.
    return n < size ? n : size - 1;
}

int ls_get_func_json(char* buf, int size)
{
    // No leader hook records what a function compare would run against, so nothing is ever found.
    const int n = std::snprintf(buf, size_t(size),
                                "{\"found\":false,\"kind\":0,\"frame\":%llu,\"entry\":0,\"pc\":\"0x00000000\","
                                "\"record_only\":%d,\"window\":[%llu,%llu],\"disabled\":%llu,\"conflicting\":%llu,"
                                "\"in_exception\":%llu,\"armed\":%llu,\"unhandled\":%llu}",
                                static_cast<unsigned long long>(debug_frame_count()), s_func_record_only,
                                static_cast<unsigned long long>(s_func_first_frame),
                                static_cast<unsigned long long>(s_func_last_frame),
                                static_cast<unsigned long long>(s_func.disabled),
                                static_cast<unsigned long long>(s_func.conflicting),
                                static_cast<unsigned long long>(s_func.in_exception),
                                static_cast<unsigned long long>(s_func.armed),
                                static_cast<unsigned long long>(s_func.unhandled));
    return n < size ? n : size - 1;
}
