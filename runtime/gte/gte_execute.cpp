// The command entry over CPUState: runs the command, then sets the GTE ready cycle.
#include <cstdio>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_timing.h"
#include "runtime/diag/fatal_halt.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/gte_state.h"

void gte_execute(CPUState* cpu, uint32_t word)
{
    if (!Corvane::GTE::execute(cpu->gte_data, cpu->gte_ctrl, word)) {
        // A word the GTE cannot run means the translated code or the interpreter went wrong; going
        // on would compute garbage silently, so the program stops and says which word it was.
        static char reason[96];
        std::snprintf(reason, sizeof reason, "GTE: unknown command 0x%02X (command word 0x%08X)",
                      word & Corvane::GTE::kCommandMask, word);
        psx_fatal_halt(reason);
    }
    psx_gte_set(cpu, psx_gte_cmd_latency(word));
}
