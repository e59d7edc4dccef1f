// The SPU as the memory bus reaches it (0x1F801C00-0x1F801FFF, 16-bit registers). It is not built
// yet: its registers read 0 and writes are dropped.
#pragma once

#include <cstdint>

uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);
