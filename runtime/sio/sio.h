// The serial port (pads and memory cards) as the memory bus reaches it. The port is not built yet:
// its registers read 0, writes are dropped, and the memory-card hand-off never holds I_MASK bit 7.
#pragma once

#include <cstdint>

uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
void sio_tick(uint32_t cycles);
int sio_card_should_hold_imask_bit7();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// Transfer timing as device servicing and the vblank hold see it (sio_timing.cpp). No transfer ever
// runs yet: nothing is pending, the sequence number never moves and no transaction is in progress.
void sio_advance(uint32_t cycles);
// CPU cycles until the next interrupt among the sources enabled in i_mask; 0xFFFFFFFF when none.
uint32_t sio_cycles_to_irq(uint32_t i_mask);
uint32_t sio_get_seq();
int sio_card_protocol_active();

// The memory-card services the GPU's vblank uses. No card transfer ever runs yet: the unstick
// workaround has nothing to re-raise and no present is held back for a card.
inline void sio_zib_card_unstick_pump() {}
inline int sio_hold_present_for_card() { return 0; }

// The pads as the host sets and reads them. No pad is emulated yet: a button word is dropped and no
// motor value has been sent (both 0; the large value is returned).
inline void sio_set_pad_state_slot(int /*port*/, uint16_t /*buttons*/) {}
inline int sio_get_pad_rumble(int /*port*/, uint8_t* small, uint8_t* large)
{
    *small = 0;
    *large = 0;
    return 0;
}
