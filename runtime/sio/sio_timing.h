// The port's device time, as device servicing and the interrupt schedule ask it.
#pragma once

#include <cstdint>

void sio_advance(uint32_t cycles);
// Cycles until the next SIO event when I_MASK bit 7 is in i_mask; 0xFFFFFFFF when none. No effect.
uint32_t sio_cycles_to_irq(uint32_t i_mask);
// Whether that answer falls by exactly the cycles of an advance shorter than it: false while the
// countdown interrupt is pending, which steps with register accesses, not with time.
bool sio_irq_distance_steady();
// The byte sequence number: +1 for every byte routed to a device.
uint32_t sio_get_seq();
// Whether a card's state machine is inside a command (memory-card query of the interrupt code).
int sio_card_protocol_active();
