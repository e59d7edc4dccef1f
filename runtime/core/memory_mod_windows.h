// The two guest memory windows that mods allocate from, and the bus reads and writes.
#pragma once

#include <cstdint>

#include "runtime/core/memory_map.h"

// Low 24 address bits at which the GPU DMA mod window starts.
inline constexpr uint32_t kGpuDmaWindowLow24 = 0xF00000;
// The mod memory windows; a byte is mapped only below the window's used mark.
extern uint8_t mod_memory[kPsxModWindowSize];
extern uint8_t mod_gpu_dma_memory[kPsxModWindowSize];
extern uint32_t mod_memory_used;
extern uint32_t mod_gpu_dma_memory_used;

// Mod memory windows: guest address of len zeroed bytes, or 0 when they do not fit.
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
