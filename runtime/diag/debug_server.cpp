/*
 * Keeps the debug records in fixed static storage and hands them out to readers. Unknown
 * dispatches and BIOS calls each go two ways: into a ring, where a running sequence number picks
 * the slot and old entries are overwritten, and into a table that counts distinct targets or table
 * and index pairs. RAM reads go into a plain buffer that is armed for one frame and one address
 * range. The frame counter ties these together: it stamps ring entries and decides when RAM reads
 * are taken.
 */
#include "runtime/diag/debug_server.h"

#include <cstdio>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/diag/diag_word.h"

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
CPUState* debug_cpu_ptr = nullptr;
int32_t g_ram_read_watch_active = 0;
uint64_t s_frame_count = 0;
uint32_t g_psx_recent_fn[kRecentFnRingSize] = {};
uint32_t g_psx_recent_fn_i = 0;
uint32_t g_psx_recursion_func = 0;

namespace {

// The two masks replace a modulo, which holds only while both sizes are powers of two: with 8
// slots the mask is 7 and entry 9 lands in slot 1.
inline constexpr uint32_t kRingMask = kUnknownDispatchRingSize - 1;
inline constexpr uint32_t kTargetSlotMask = kUnknownDispatchTargetSlots - 1;
inline constexpr int kDispatchRingSize = 65536;
inline constexpr uint32_t kBiosPairHash = 0x9E3779B1;
inline constexpr uint32_t kNoFrame = 0xFFFFFFFF;

// Static, zero-filled rings: the system maps their pages only when they are first touched.
UnknownDispatchRecord s_unknown_ring[kUnknownDispatchRingSize];
uint64_t s_unknown_seq = 0;
UnknownDispatchTarget s_unknown_targets[kUnknownDispatchTargetSlots];
uint32_t s_unknown_unique_count = 0;
uint32_t s_dispatch_ring[kDispatchRingSize];

BiosCallRecord s_bioscall_ring[kBiosCallRingSize];
uint64_t s_bioscall_seq = 0;
BiosCallPair s_bioscall_pairs[kBiosCallPairSlots];

uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
// The frame whose RAM reads are recorded; negative means none.
int64_t s_rec_frame = -1;
RamAccessRecord s_rec_buf[kRamReadRecordCap];
uint32_t s_rec_count = 0;
uint64_t s_rec_overflow = 0;

int s_fmv_quiet = 0;

void unknown_target_file(uint32_t phys);

}  // namespace

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
CPUState* debug_server_cpu() { return debug_cpu_ptr; }

// Zero while no CPU is set, so a caller cannot tell that case from a register holding 0.
uint32_t debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegRa] : 0; }
uint32_t debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegSp] : 0; }
uint32_t debug_last_store_pc() { return g_debug_last_store_pc; }

// The freeze heartbeat reads the frame counter from its own thread.
uint64_t debug_frame_count() { return diag_word_load(s_frame_count); }
void debug_frame_count_set(uint64_t frame) { diag_word_store(s_frame_count, frame); }
// The read and the store are separate steps, so the counter needs a single writing thread; with
// two, an advance could be lost.
void debug_frame_count_advance() { diag_word_store(s_frame_count, s_frame_count + 1); }

// Rings, their sequence numbers and an armed RAM read recording carry over, so entries from before
// the reset can bear higher frame numbers than newer ones.
void debug_server_reset_for_boot()
{
    debug_frame_count_set(0);
    g_debug_last_store_pc = 0;
}

// The upper bound is excluded: a range of 0x100 to 0x104 takes offset 0x100 but not 0x104. Both
// bounds start at 0, which matches nothing until a range is set.
void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value)
{
    if (offset < s_rwatch_lo || offset >= s_rwatch_hi || s_rec_frame < 0 || s_frame_count != uint64_t(s_rec_frame))
        return;
    // Unlike the rings, a full buffer keeps its first records and merely counts the later ones.
    if (s_rec_count >= uint32_t(kRamReadRecordCap)) {
        ++s_rec_overflow;
        return;
    }
    s_rec_buf[s_rec_count++] = {kRamAccessRead, offset, value, 0, 0, psx_get_cycle_count()};
}

// Turns observation on or off and leaves range, target frame and records alone;
// debug_server_set_ram_read_range sets those and does not turn it on.
void debug_server_set_ram_read_watch(int32_t active)
{
    g_ram_read_watch_active = active;
    memory_set_observer(kBusObserveReadWatch, active != 0);
}

void debug_server_set_ram_read_range(uint32_t lo, uint32_t hi, int64_t frame)
{
    s_rwatch_lo = lo;
    s_rwatch_hi = hi;
    s_rec_frame = frame;
    s_rec_count = 0;
    s_rec_overflow = 0;
}

// Keeps the address range but drops the records of the previous arming, so they must be read out
// first.
void debug_server_arm_record_frame(int64_t frame)
{
    s_rec_frame = frame < 0 ? -1 : frame;
    s_rec_count = 0;
    s_rec_overflow = 0;
}

int64_t debug_server_record_frame_target() { return s_rec_frame; }

// Hands out the live buffer, not a copy. Just the first *count records belong to the current
// arming; later slots may hold older ones.
const RamAccessRecord* debug_server_ram_reads(uint32_t* count, uint64_t* overflow)
{
    if (count != nullptr)
        *count = s_rec_count;
    if (overflow != nullptr)
        *overflow = s_rec_overflow;
    return s_rec_buf;
}

uint32_t crash_trace_dispatch_ring_get(uint64_t seq) { return s_dispatch_ring[seq % kDispatchRingSize]; }

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    // The counter holds the next number to give out, which is also the number of events since the
    // last reset.
    const uint64_t seq = s_unknown_seq++;
    s_unknown_ring[seq & kRingMask] = {seq, addr, phys, ra, a0, a1, uint32_t(s_frame_count)};
    unknown_target_file(phys);
}

namespace {

// Files one dispatch of phys in the target table by open addressing from slot phys / 4; a table
// full of other targets keeps the event in the ring only.
void unknown_target_file(uint32_t phys)
{
    uint32_t slot = (phys >> 2) & kTargetSlotMask;
    for (int probe = 0; probe < kUnknownDispatchTargetSlots; ++probe, slot = (slot + 1) & kTargetSlotMask) {
        UnknownDispatchTarget& t = s_unknown_targets[slot];
        if (t.count != 0 && t.phys == phys) {
            ++t.count;
            return;
        }
        // Entries are not removed one by one, so the first free slot ends the search: had phys
        // been filed before, it would have been found by now.
        if (t.count == 0) {
            t = {phys, 1};
            ++s_unknown_unique_count;
            return;
        }
    }
}

}  // namespace

uint64_t crash_trace_unknown_seq_get() { return s_unknown_seq; }

// A seq that has been overwritten yields the newer record now in its slot, so callers should stay
// within the last kUnknownDispatchRingSize numbers below crash_trace_unknown_seq_get.
void crash_trace_unknown_get(UnknownDispatchRecord* out, uint64_t seq) { *out = s_unknown_ring[seq & kRingMask]; }

// Used entries are scattered by their address, so a reader has to walk the whole table and skip
// those with count 0.
const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct)
{
    if (distinct)
        *distinct = s_unknown_unique_count;
    return s_unknown_targets;
}

// Recounts from the ring alone, so events already overwritten there drop out of the counts.
void psx_unknown_dispatch_rebuild_targets()
{
    std::memset(s_unknown_targets, 0, sizeof s_unknown_targets);
    s_unknown_unique_count = 0;
    // Limits the walk to what the ring holds and keeps the subtraction below from going under
    // zero: after 5 events in a larger ring, held is 5 and the walk covers 0 to 4.
    const uint64_t held = s_unknown_seq < uint64_t(kUnknownDispatchRingSize) ? s_unknown_seq : kUnknownDispatchRingSize;
    for (uint64_t seq = s_unknown_seq - held; seq < s_unknown_seq; ++seq)
        unknown_target_file(s_unknown_ring[seq & kRingMask].phys);
}

// Numbering restarts at 0, so a reader that remembers a sequence number must start over too.
void psx_unknown_dispatch_reset()
{
    std::memset(s_unknown_ring, 0, sizeof s_unknown_ring);
    std::memset(s_unknown_targets, 0, sizeof s_unknown_targets);
    s_unknown_seq = 0;
    s_unknown_unique_count = 0;
}

// The values are constants: no frame (4294967295), zeros and an empty frame list. Returns the
// length, or 0 when the text did not fit; buf then holds a cut piece that must not be sent.
int ce_profile_json(char* buf, int size)
{
    const int n = std::snprintf(buf, size_t(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                kNoFrame, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n < size ? n : 0;
}

// Returns the mode actually in force, which can be 0 even when on was asked for.
int debug_server_set_fmv_quiet(int on)
{
    // The switch can only keep the quiet mode off: on unless it begins with 0.
    static platform::EnvSwitch s_switch("PSX_DEBUG_FMV_QUIET");
    s_fmv_quiet = on != 0 && s_switch.on(true) ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet() { return s_fmv_quiet; }

void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra)
{
    const uint64_t seq = s_bioscall_seq++;
    s_bioscall_ring[seq % kBiosCallRingSize] = {seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                                                uint32_t(s_frame_count), uint8_t(psx_get_in_exception() != 0)};
    // The multiplication spreads neighbouring indexes over the table. For index 0 it gives 0, so
    // the search starts at table / 4 modulo the slot count.
    uint32_t slot = ((index * kBiosPairHash) ^ (table >> 2)) % kBiosCallPairSlots;
    for (int probe = 0; probe < kBiosCallPairSlots; ++probe, slot = (slot + 1) % kBiosCallPairSlots) {
        BiosCallPair& p = s_bioscall_pairs[slot];
        if (p.count != 0 && p.table == table && p.index == index) {
            ++p.count;
            return;
        }
        // A free slot takes the new pair with a count of 1. When other pairs fill the table, the
        // loop runs out and the call stays in the ring only.
        if (p.count == 0) {
            p = {table, index, 1};
            return;
        }
    }
}

// *seq is the number of calls recorded; when it is above 0, the newest sits at (*seq - 1) %
// kBiosCallRingSize.
const BiosCallRecord* psx_bioscall_ring(uint64_t* seq)
{
    if (seq != nullptr)
        *seq = s_bioscall_seq;
    return s_bioscall_ring;
}

const BiosCallPair* psx_bioscall_pairs() { return s_bioscall_pairs; }
