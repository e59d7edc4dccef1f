#include "runtime/timers/timers.h"

uint32_t timers_read(uint32_t /*addr*/) { return 0; }
void timers_write(uint32_t /*addr*/, uint32_t /*value*/) {}
