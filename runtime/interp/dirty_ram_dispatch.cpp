#include "runtime/interp/dirty_ram_dispatch.h"

#include "runtime/core/fntrace.h"
#include "runtime/core/game_dispatch.h"

int32_t dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t /*expected_ret*/)
{
    fntrace_maybe_mark_game_started(cpu, pc);
    return psx_game_text_native_ok(pc) && psx_dispatch_game_compiled(cpu, pc);
}
