// The poll loop's watch: the loop it looks at, as the last turn left it, and the turns it passes
// over, which a state load or a reset forgets. The cycle accounting forgets them without the loop.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// What one turn could read or move, as the last turn left it.
struct PollWatch {
    uint32_t pc;              // loop start; 0 when nothing is watched
    uint64_t cycle;           // the count at the end of the last turn
    uint64_t turn_cycles;     // what the last turn cost; 0 while none is measured (a turn costs at least 1)
    uint64_t stores;          // g_guest_store_count
    uint64_t mmio;            // g_mmio_access_count
    uint64_t kseg2_reads;     // g_kseg2_ignored_reads
    uint64_t next_service;    // psx_next_service_cycle
    uint64_t full_checks;     // checks that went past the fast paths
    uint32_t maintenance;     // fast checks counted
    uint32_t checks_ahead;    // idle checks that were coming
    CPUState cpu;
};

extern PollWatch s_watch;
// Turns passed over before a loop is looked at again, after one whose turn did not repeat, and the
// length of the next such pause.
extern uint32_t g_psx_poll_pause;
extern uint32_t s_backoff;

// Forgets the watched loop (a state load, a reset).
void psx_poll_loop_forget();
