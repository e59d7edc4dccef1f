#include "runtime/spu/spu.h"

uint32_t spu_read(uint32_t /*addr*/) { return 0; }
void spu_write(uint32_t /*addr*/, uint32_t /*value*/) {}
