// Loops that only poll RAM. Generated code calls psx_poll_loop_turn at the taken back edge of a
// loop that is one block branching back to its own start and holds nothing but loads with a
// register base, ALU operations and the branch, after the turn's batch flush and interrupt check.
// Once two turns in a row have left the whole machine state as they found it and cost the same
// cycles, every further turn would too until a device service or an interrupt-check poll comes
// due: those turns are charged at once, exactly as running them would charge them, and the turn
// that reaches the service or the poll runs for real.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_poll_watch.h"

void psx_poll_loop_look(CPUState* cpu, uint32_t loop_pc);
inline void psx_poll_loop_turn(CPUState* cpu, uint32_t loop_pc)
{
    if (g_psx_poll_pause != 0) {
        --g_psx_poll_pause;
        return;
    }
    psx_poll_loop_look(cpu, loop_pc);
}

// 1 (the default): settled turns are charged at once; 0: every turn runs (tests compare the two).
extern int32_t g_psx_poll_settle;

// Turns charged without running them since start-up, and the times a loop was found settled.
uint64_t psx_poll_loop_turns_charged();
uint64_t psx_poll_loop_settles();
