// The card data-write check: the serial port arms it with a data byte the game has just read from a
// memory card, and the bus's RAM stores check against it, so the ring tells where the game put that
// byte. Recording never allocates and never locks.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCardDataWritesRingSize = 4096;

struct CardDataWriteRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;   // as the bus passes it (the RAM offset)
    uint32_t store_pc;  // the last generated store
    uint32_t func;      // the last generated function entered
    uint32_t value;
    uint16_t state;     // card protocol state when armed
    uint8_t index;      // card data index when armed
    uint8_t width;      // access width in bytes (1, 2 or 4)
    uint8_t slot;
};

// Non-zero while a byte is armed; the bus's short store path tests it before calling the check.
inline int32_t g_card_data_writes_armed = 0;

void card_data_writes_arm(uint32_t value, uint32_t state, uint32_t index, uint32_t slot);
// Armed and the low byte of value is the armed byte: records the store, disarms and answers 1.
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
// The ring, the total ever recorded and the next slot; answers min(total, ring size).
uint32_t card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* total, uint32_t* head);
void card_data_writes_reset();
