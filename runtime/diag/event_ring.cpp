/*
 * Stores events in a ring allocated on first use, each with the cycle count, interrupt registers
 * and execution phase of that moment. Until a record succeeds in allocating it, event_ring_records
 * returns null.
 */
#include "runtime/diag/event_ring.h"

#include <cstdlib>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/exec_phase.h"

namespace {

inline constexpr uint8_t kPhaseNormal = 1;
inline constexpr uint8_t kPhaseInterpreter = 3;

// Allocated at the first record.
EventRingRecord* s_ring = nullptr;
uint64_t s_seq = 0;

}  // namespace

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value)
{
    if (s_ring == nullptr)
        s_ring = static_cast<EventRingRecord*>(std::calloc(kEventRingSize, sizeof(EventRingRecord)));
    if (s_ring != nullptr) {
        // No overlay loader exists in this build, so no overlay load is ever in progress.
        const uint8_t phase = g_exec_phase == kExecPhaseInterpreting ? kPhaseInterpreter : kPhaseNormal;
        // The mask replaces a modulo, which holds only while kEventRingSize is a power of two.
        s_ring[s_seq & (kEventRingSize - 1)] = {s_seq,  psx_get_cycle_count(), g_psx_last_fn_entry, g_debug_last_store_pc, 0,
                                                i_stat, i_mask,                value,               kind,                  phase,
                                                detail};
    }
    // Advances even when the allocation failed, so the total counts events reported, not records
    // held.
    ++s_seq;
}

void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }

uint64_t event_ring_total() { return s_seq; }
const EventRingRecord* event_ring_records() { return s_ring; }
