#include "runtime/mdec/mdec.h"

uint32_t mdec_read(uint32_t /*addr*/) { return 0; }
void mdec_write(uint32_t /*addr*/, uint32_t /*value*/) {}
int mdec_recently_active(int /*frames*/) { return 0; }
