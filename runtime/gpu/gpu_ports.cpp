#include "runtime/gpu/gpu.h"

namespace {

uint32_t gp0_next_source_addr = 0xFFFFFFFF;  // guest address of the next GP0 word

}  // namespace

void gpu_set_gp0_source(uint32_t address) { gp0_next_source_addr = address; }
void gpu_write_gp0(uint32_t /*word*/) {}
void gpu_write_gp1(uint32_t /*word*/) {}
uint32_t gpu_read_gpuread() { return 0; }
uint32_t gpu_read_gpustat() { return 0; }
