#include "runtime/diag/debug_server.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/memory.h"

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
CPUState* debug_cpu_ptr = nullptr;
int32_t g_ram_read_watch_active = 0;
uint64_t s_frame_count = 0;

namespace {

inline constexpr uint32_t kRingMask = kUnknownDispatchRingSize - 1;
inline constexpr uint32_t kTargetSlotMask = kUnknownDispatchTargetSlots - 1;

// Large rings are allocated on first use.
UnknownDispatchRecord* s_unknown_ring = nullptr;
uint64_t s_unknown_seq = 0;
UnknownDispatchTarget s_unknown_targets[kUnknownDispatchTargetSlots];
uint32_t s_unknown_distinct = 0;

const char* s_fatal_reason = nullptr;
inline constexpr int kExitOriginChars = 64;
char s_exit_origin[kExitOriginChars] = {};

}  // namespace

uint32_t debug_guest_ra() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegRa] : 0; }
uint32_t debug_guest_sp() { return debug_cpu_ptr ? debug_cpu_ptr->gpr[kPsxRegSp] : 0; }

void debug_server_trace_ram_read_watch(uint32_t /*offset*/, uint32_t /*value*/) {}

void debug_server_set_ram_read_watch(int32_t active)
{
    g_ram_read_watch_active = active;
    memory_set_observer(kBusObserveReadWatch, active != 0);
}

uint32_t crash_trace_dispatch_ring_get(uint32_t /*i*/) { return 0; }

void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1)
{
    if (s_unknown_ring == nullptr)
        s_unknown_ring = static_cast<UnknownDispatchRecord*>(std::calloc(kUnknownDispatchRingSize, sizeof(UnknownDispatchRecord)));
    if (s_unknown_ring != nullptr)
        s_unknown_ring[s_unknown_seq & kRingMask] = {s_unknown_seq, target, phys, ra, a0, a1, s_frame_count};
    ++s_unknown_seq;

    uint32_t slot = (phys >> 2) & kTargetSlotMask;
    for (int probe = 0; probe < kUnknownDispatchTargetSlots; ++probe, slot = (slot + 1) & kTargetSlotMask) {
        UnknownDispatchTarget& t = s_unknown_targets[slot];
        if (t.count != 0 && t.phys == phys) {
            ++t.count;
            return;
        }
        if (t.count == 0) {
            t = {phys, 1};
            ++s_unknown_distinct;
            return;
        }
    }
}

uint64_t psx_unknown_dispatch_count() { return s_unknown_seq; }
const UnknownDispatchRecord* psx_unknown_dispatch_ring() { return s_unknown_ring; }

const UnknownDispatchTarget* psx_unknown_dispatch_targets(uint32_t* distinct)
{
    if (distinct)
        *distinct = s_unknown_distinct;
    return s_unknown_targets;
}

void psx_crash_trace_dump(const char* reason, const char* extra)
{
    std::fprintf(stderr, "corvane: crash trace: %s%s%s\n", reason, extra ? " " : "", extra ? extra : "");
}

void psx_crash_trace_set_exit_origin(const char* origin)
{
    std::snprintf(s_exit_origin, sizeof s_exit_origin, "%s", origin != nullptr ? origin : "");
}

const char* psx_crash_trace_exit_origin() { return s_exit_origin; }

void psx_fatal_halt(const char* reason)
{
    if (s_fatal_reason == nullptr)
        s_fatal_reason = reason;
    std::fprintf(stderr, "corvane: fatal: %s\n", s_fatal_reason);
    std::fflush(stderr);
    std::exit(1);
}
