#include "runtime/sio/sio.h"

void sio_advance(uint32_t /*cycles*/) {}
uint32_t sio_cycles_to_irq(uint32_t /*i_mask*/) { return 0xFFFFFFFFu; }
uint32_t sio_get_seq() { return 0; }
int sio_card_protocol_active() { return 0; }
