// The root counters as the memory bus reaches them (0x1F801100-0x1F80112F). They are not built yet:
// their registers read 0 and writes are dropped.
#pragma once

#include <cstdint>

uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);
