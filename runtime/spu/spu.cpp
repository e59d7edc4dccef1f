#include "runtime/spu/spu.h"

uint32_t spu_read(uint32_t addr) { return addr == kSpuCntAddr ? spu_ctrl_reg : 0; }

void spu_write(uint32_t addr, uint32_t value)
{
    if (addr == kSpuCntAddr)
        spu_ctrl_reg = uint16_t(value);
}

void spu_dma_write(uint32_t /*word*/) {}
uint32_t spu_dma_read() { return 0; }
void audio_trace_event(uint32_t /*type*/, uint32_t /*value*/, uint32_t /*argument*/) {}
