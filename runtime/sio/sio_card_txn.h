// The memory-card queries of the interrupt code, the bus and the GPU, and the guest words the
// card-driver workaround reads.
#pragma once

#include <cstdint>

int sio_hold_present_for_card();
int sio_card_should_hold_imask_bit7();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
void sio_zib_card_unstick_pump();
int sio_should_defer_thread_switch();

// The three guest words the card-driver workaround reads: the driver's state (negative: not
// waiting), non-zero while it waits for the card, non-zero when it has finished. From game.toml.
struct SioCardDriverWords {
    uint32_t state_addr;
    uint32_t waiting_addr;
    uint32_t done_addr;
};
void sio_set_card_driver_words(const SioCardDriverWords& words);
SioCardDriverWords sio_get_card_driver_words();
