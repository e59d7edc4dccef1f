// The command entry over CPUState: runs the command, then sets the GTE ready cycle.
#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_timing.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/gte_diag.h"
#include "runtime/gte/gte_state.h"

uint64_t g_gte_unknown_commands = 0;
uint32_t g_gte_last_unknown_word = 0;

void gte_execute(CPUState* cpu, uint32_t word)
{
    // A command number the GTE has no operation for changes no register, as a guest program may
    // issue one (a hardware test does); it is counted for the diagnostics and the run goes on.
    if (!Corvane::GTE::execute(cpu->gte_data, cpu->gte_ctrl, word)) {
        ++g_gte_unknown_commands;
        g_gte_last_unknown_word = word;
    }
    psx_gte_set(cpu, psx_gte_cmd_latency(word));
}
