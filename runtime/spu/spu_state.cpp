// The SPU's state: its registers, voices and units, its sound RAM with the pages written, and the
// IRQ check every access to that RAM asks.
#include "runtime/core/interrupts.h"
#include "runtime/spu/spu_events.h"
#include "runtime/spu/spu_state.h"

SpuState g_spu{};
uint8_t g_spu_ram[kSpuRamBytes];
WrittenPages<kSpuRamPages, 1> g_spu_ram_written;

void spu_irq_match(uint32_t addr, uint32_t bytes)
{
    const uint32_t target = g_spu.regs[kRegIrqAddr];
    for (uint32_t unit = addr / 8; unit <= (addr + bytes - 1) / 8; ++unit) {
        if (unit == target) {
            g_spu.irq_flag = 1;
            psx_irq_raise(kSpuIrqLine, unit * 8);
            spu_event_record(kSpuEventIrq, kSpuEventNoVoice, int32_t(unit * 8));
            return;
        }
    }
}
