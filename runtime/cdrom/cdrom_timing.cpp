#include "runtime/cdrom/cdrom.h"

void cdrom_advance(uint32_t /*cycles*/) {}
uint32_t cdrom_cycles_to_irq(uint32_t /*i_mask*/) { return 0xFFFFFFFFu; }
int cdrom_load_in_progress() { return 0; }
