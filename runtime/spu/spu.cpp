#include "runtime/spu/spu.h"

uint32_t spu_read(uint32_t addr) { return addr == kSpuCntAddr ? spu_ctrl_reg : 0; }

void spu_write(uint32_t addr, uint32_t value)
{
    if (addr == kSpuCntAddr)
        spu_ctrl_reg = uint16_t(value);
}
