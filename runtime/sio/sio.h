// The serial port (pads and memory cards) as the memory bus reaches it. The port is not built yet:
// its registers read 0, writes are dropped, and the memory-card hand-off never holds I_MASK bit 7.
#pragma once

#include <cstdint>

uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
void sio_tick(uint32_t cycles);
int sio_card_should_hold_imask_bit7();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
