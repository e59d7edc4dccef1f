// The two guest memory windows that mods allocate from: general mod memory at physical 0x1F000000
// and GPU-DMA list memory at low address bits 0xF00000. Allocations only grow and are never freed.
#include "runtime/core/memory_mod_windows.h"

#include <cstring>

uint8_t mod_memory[kPsxModWindowSize];
uint8_t mod_gpu_dma_memory[kPsxModWindowSize];
uint32_t mod_memory_used = 0;
uint32_t mod_gpu_dma_memory_used = 0;

namespace {

inline constexpr uint32_t kMaxAlign = 4096;
inline constexpr uint32_t kModMemoryGuestBase = 0x9F000000;
inline constexpr uint32_t kGpuDmaGuestBase = 0x80F00000;
inline constexpr uint32_t kLow24WordMask = 0xFFFFFC;

uint32_t window_alloc(uint8_t* window, uint32_t& used, uint32_t guest_base, uint32_t len, uint32_t align)
{
    if (align == 0)
        align = 1;
    if (len == 0 || (align & (align - 1)) != 0 || align > kMaxAlign)
        return 0;
    const uint64_t pos = (uint64_t(used) + align - 1) / align * align;
    if (pos > kPsxModWindowSize || kPsxModWindowSize - pos < len)
        return 0;
    std::memset(window + pos, 0, len);
    used = uint32_t(pos + len);
    return guest_base + uint32_t(pos);
}

}  // namespace

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align)
{
    return window_alloc(mod_memory, mod_memory_used, kModMemoryGuestBase, len, align);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align)
{
    return window_alloc(mod_gpu_dma_memory, mod_gpu_dma_memory_used, kGpuDmaGuestBase, len, align);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    const uint32_t a = address & kLow24WordMask;
    if (a >= kGpuDmaWindowLow24 && (a - kGpuDmaWindowLow24) + 4 <= mod_gpu_dma_memory_used)
        return a;
    return address & kPsxRamWordOffsetMask;
}
