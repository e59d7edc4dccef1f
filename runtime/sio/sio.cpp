#include "runtime/sio/sio.h"

uint32_t sio_read(uint32_t /*addr*/) { return 0; }
void sio_write(uint32_t /*addr*/, uint32_t /*value*/) {}
void sio_tick(uint32_t /*cycles*/) {}
int sio_card_should_hold_imask_bit7() { return 0; }
void sio_card_handoff_on_imask(uint32_t /*old_mask*/, uint32_t /*new_mask*/) {}
