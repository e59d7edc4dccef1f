// DMA channel 4: words to and from SPU RAM at the transfer address.
#include "platform/byte_io.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_state.h"

namespace {

inline constexpr uint32_t kWordBytes = 4;

// True when the word at the transfer address lies wholly inside SPU RAM.
bool word_fits() { return g_spu.transfer_addr + (kWordBytes - 1) < kSpuRamBytes; }

void advance() { g_spu.transfer_addr = (g_spu.transfer_addr + kWordBytes) & kSpuRamMask; }

}  // namespace

void spu_dma_write(uint32_t word)
{
    spu_irq_check(g_spu.transfer_addr, kWordBytes);
    if (word_fits()) {
        platform::le_put_u32(g_spu_ram + g_spu.transfer_addr, word);
        g_spu_ram_written.note_range(g_spu.transfer_addr, kWordBytes);
    }
    advance();
}

uint32_t spu_dma_read()
{
    spu_irq_check(g_spu.transfer_addr, kWordBytes);
    const uint32_t word = word_fits() ? platform::le_get_u32(g_spu_ram + g_spu.transfer_addr) : 0;
    advance();
    return word;
}

int spu_dma_ready() { return 1; }
