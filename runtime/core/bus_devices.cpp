/*
 * Holds the table of device handlers and fills it with functions that do nothing or answer 0, so a
 * call through it works before a device attaches. Each attach call copies a whole record over the
 * device's entry, so a pointer left null in that record replaces the default too.
 */
#include "runtime/core/bus_devices.h"

namespace {

// The answers of a device that is not there.
uint32_t no_read(uint32_t) { return 0; }
// Also serves as the default card_handoff_on_imask, which takes two words as well.
void no_write(uint32_t, uint32_t) {}
void no_masked_write(uint32_t, uint32_t, uint32_t) {}
void no_tick(uint32_t) {}
int no_hold() { return 0; }
uint32_t no_port() { return 0; }
void no_word(uint32_t) {}

constexpr PsxBusRegisters kNoRegisters = {.read = no_read, .write = no_write};

}  // namespace

// Built from constants alone, so it is filled before any dynamic initialiser runs.
PsxBusDevices g_bus_devices = {
    .dma = {.regs = kNoRegisters, .write_masked = no_masked_write},
    .timers = kNoRegisters,
    .cdrom = kNoRegisters,
    .gpu = {.read_gpuread = no_port,
            .read_gpustat = no_port,
            .set_gp0_source = no_word,
            .write_gp0 = no_word,
            .write_gp1 = no_word},
    .mdec = kNoRegisters,
    .spu = kNoRegisters,
    .sio = {.regs = kNoRegisters,
            .tick = no_tick,
            .card_should_hold_imask_bit7 = no_hold,
            .card_handoff_on_imask = no_write},
};

void memory_attach_dma(const PsxBusDma& dma) { g_bus_devices.dma = dma; }
void memory_attach_timers(const PsxBusRegisters& timers) { g_bus_devices.timers = timers; }
void memory_attach_cdrom(const PsxBusRegisters& cdrom) { g_bus_devices.cdrom = cdrom; }
void memory_attach_gpu(const PsxBusGpu& gpu) { g_bus_devices.gpu = gpu; }
void memory_attach_mdec(const PsxBusRegisters& mdec) { g_bus_devices.mdec = mdec; }
void memory_attach_spu(const PsxBusRegisters& spu) { g_bus_devices.spu = spu; }
void memory_attach_sio(const PsxBusSio& sio) { g_bus_devices.sio = sio; }
