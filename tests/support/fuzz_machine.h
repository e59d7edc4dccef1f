// The machine as a fuzz target or a seed writer needs it: started once, the way the program starts
// it, with a blank BIOS image of its own in a private folder. Readers of machine state (savestates,
// debug requests) then meet memory, devices and scheduler as they are in a running program.
#pragma once

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/mdec/mdec.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"
#include "runtime/widescreen/ws_attach.h"
#include "tests/support/fuzz_input_file.h"

#include <string>

namespace corvane_fuzz {

inline bool start_machine(CPUState* cpu)
{
    const std::filesystem::path bios = input_file(".bios");
    static const std::string blank(kPsxBiosRomSize, '\0');
    if (!write_input(bios, reinterpret_cast<const uint8_t*>(blank.data()), blank.size()))
        return false;
    psx_cycles_reset_for_boot();
    memory_init(bios.c_str());
    interp_install_dispatch_fallback();
    ws_attach();
    gpu_init();
    dma_init();
    mdec_init();
    spu_init();
    sio_init();
    timers_init();
    psx_cpu_state_reset(cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte, psx_write_byte);
    memory_set_sr_ptr(&cpu->cop0[kPsxCop0Sr]);
    interrupts_init();
    psx_icache_reset();
    return true;
}

// The CPU record of the machine, started at the first call.
inline CPUState& machine()
{
    static CPUState cpu{};
    static const bool started = start_machine(&cpu);
    (void)started;
    return cpu;
}

}  // namespace corvane_fuzz
