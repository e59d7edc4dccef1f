// The SPU as the memory bus reaches it (0x1F801C00-0x1F801FFF, 16-bit registers). It is not built
// yet: only the control register SPUCNT reads back what was written; every other register reads 0
// and drops writes.
#pragma once

#include <cstdint>

uint32_t spu_read(uint32_t addr);
void spu_write(uint32_t addr, uint32_t value);

inline constexpr uint32_t kSpuCntAddr = 0x1F801DAA;
inline constexpr uint16_t kSpuCntIrqEnable = 1u << 6;

// The SPU's global registers; the control register comes first.
struct SpuGlobalState {
    uint16_t ctrl;  // SPUCNT
};

// Fills state (nothing for null).
void spu_get_global_state(SpuGlobalState* state);

extern uint16_t spu_ctrl_reg;  // SPUCNT as written

// The DMA port of channel 4. SPU RAM is not built yet: written words are dropped and reads give 0.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();

// An event of the audio trace (type, value, argument); the trace is not built yet and keeps nothing.
void audio_trace_event(uint32_t type, uint32_t value, uint32_t argument);
