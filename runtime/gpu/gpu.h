// The GPU's ports as the memory bus and DMA reach them: GP0 (with the guest address of each word),
// GP1, GPUREAD and GPUSTAT. The command processing behind them is not built yet: GP0 and GP1 words
// are taken and dropped, GPUREAD and GPUSTAT read 0.
#pragma once

#include <cstdint>

void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpuread();
uint32_t gpu_read_gpustat();
