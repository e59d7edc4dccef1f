/*
 * Surrounds the DMA controller with recorded or scripted devices, so that a test can start a
 * channel and then read what reached each one. The linker redirects the controller's device calls
 * to the __wrap_ functions, which share their state with the tests through g_fakes. SetUp has to
 * run before a channel is started, since it prepares memory, DMA and MDEC and installs the capture
 * hooks.
 */
#include "tests/dma/dma_fakes.h"

#include <algorithm>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/dma/dma.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/mdec/mdec.h"

namespace dma_test {

Fakes g_fakes;

void DmaMachine::SetUp()
{
    memory_init(bios_.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    psx_cycle_count = 0;
    i_stat = 0;
    i_mask = 0;
    dma_init();
    mdec_init();
    // Cleared after the init calls, so nothing they trigger is counted in a test.
    g_fakes = {};
    dma_set_capture_hooks(
        {.before_dma = [](uint32_t addr, uint32_t len) { g_fakes.captures.push_back({true, addr, len}); },
         .on_dma = [](uint32_t addr, uint32_t len, const uint8_t*) {
             g_fakes.captures.push_back({false, addr, len});
         }});
}

void DmaMachine::TearDown() { g_fakes = {}; }

uint32_t DmaMachine::ram_word(uint32_t address) { return memory_ram_load_word(address & kPsxRamWordOffsetMask); }
void DmaMachine::set_ram_word(uint32_t address, uint32_t value)
{
    // Writes straight into RAM, little-endian, past the bus; the mask lets 0x80100010 and 0x100010
    // name the same word.
    platform::le_put_u32(memory_get_ram_ptr() + (address & kPsxRamWordOffsetMask), value);
}
uint32_t DmaMachine::reg(uint32_t address) { return dma_read(address); }
void DmaMachine::set_reg(uint32_t address, uint32_t value) { dma_write(address, value); }

void DmaMachine::enable_all_interrupts()
{
    set_reg(kDpcr, kAllChannelsEnabled);
    set_reg(kDicr, kAllInterruptsEnabled);
}

void DmaMachine::start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr)
{
    enable_all_interrupts();
    set_reg(madr_addr(ch), madr);
    set_reg(bcr_addr(ch), bcr);
    // CHCR goes last, because this store may run the whole transfer at once with the MADR and BCR
    // it finds.
    set_reg(chcr_addr(ch), chcr | kChcrStart);
}

}  // namespace dma_test

using dma_test::g_fakes;

// The linker sends the controller's calls here (see CMakeLists.txt).
extern "C" {

// These names contain the mangled C++ signatures, and extern "C" keeps them from being mangled
// again. Changing a parameter type of a wrapped function changes its symbol, so the name here must
// follow.
void __real__Z13psx_irq_raisejj(uint32_t line, uint32_t detail);
void __wrap__Z18gpu_set_gp0_sourcej(uint32_t address) { g_fakes.pending_source = address; }
void __wrap__Z13gpu_write_gp0j(uint32_t word) { g_fakes.gp0.push_back({g_fakes.pending_source, word}); }
uint32_t __wrap__Z16gpu_read_gpureadv() { return g_fakes.gpuread_next++; }
void __wrap__Z13spu_dma_writej(uint32_t word) { g_fakes.spu_written.push_back(word); }
uint32_t __wrap__Z12spu_dma_readv() { return g_fakes.spu_read_next++; }
int __wrap__Z15cdrom_dma_readyv() { return g_fakes.cdrom_words.empty() ? 0 : 1; }
uint32_t __wrap__Z14cdrom_dma_readv()
{
    // Calling front() on an empty deque is undefined, so a dry queue reads as 0.
    if (g_fakes.cdrom_words.empty())
        return 0;
    const uint32_t word = g_fakes.cdrom_words.front();
    g_fakes.cdrom_words.pop_front();
    return word;
}
uint32_t __wrap__Z27cdrom_dma_sector_word_countv() { return g_fakes.cdrom_sector_words; }
int32_t __wrap__Z20cdrom_get_setloc_lbav() { return g_fakes.cdrom_setloc_lba; }
void __wrap__Z13psx_irq_raisejj(uint32_t line, uint32_t detail)
{
    if (line == PSX_IRQ_DMA)
        ++g_fakes.dma_irqs;
    // Every line is passed on, so the runtime still sees the interrupts counted here.
    __real__Z13psx_irq_raisejj(line, detail);
}

}  // extern "C"
