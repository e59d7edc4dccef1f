// The end of a transfer, as the controller's files call it (dma_transfer.cpp).
#pragma once

#include <cstdint>

// Arms the channel's delayed completion (replacing a pending one).
void dma_arm_delayed(int ch, uint32_t words, uint32_t cycles);
// Clears CHCR's busy and trigger bits, sets the flag when enabled and raises interrupt 3 on the
// master flag's rising edge.
void complete_transfer(int ch);
// Returns the channel to idle without completion: the asynchronous record and the delayed
// completion are cleared, words already moved stay moved.
void cancel_async_transfer(int ch);
