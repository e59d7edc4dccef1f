// The bus's calls into the devices are redirected here by the linker (--wrap of each function, see
// CMakeLists.txt), so the tests see exactly which register each access reaches while the device
// modules themselves stay linked. The names are the wrapped functions' linkage names.
#include "tests/core/fake_devices.h"

#include <cstdint>

namespace core_test {

FakeDevices& fake_devices()
{
    static FakeDevices devices;
    return devices;
}

namespace {

uint32_t record_read(const char* fn, uint32_t addr)
{
    fake_devices().calls.push_back({fn, addr, 0, 0});
    if (fake_devices().on_access != nullptr)
        fake_devices().on_access();
    return fake_devices().read_value;
}

void record_write(const char* fn, uint32_t addr, uint32_t value, uint32_t mask = 0)
{
    fake_devices().calls.push_back({fn, addr, value, mask});
    if (fake_devices().on_access != nullptr)
        fake_devices().on_access();
}

}  // namespace
}  // namespace core_test

using core_test::record_read;
using core_test::record_write;

extern "C" {

uint32_t __wrap__Z8sio_readj(uint32_t addr) { return record_read("sio_read", addr); }
void __wrap__Z9sio_writejj(uint32_t addr, uint32_t value) { record_write("sio_write", addr, value); }
void __wrap__Z8sio_tickj(uint32_t cycles) { record_write("sio_tick", 0, cycles); }
int __wrap__Z31sio_card_should_hold_imask_bit7v() { return core_test::fake_devices().hold_imask_bit7; }
void __wrap__Z25sio_card_handoff_on_imaskjj(uint32_t old_mask, uint32_t new_mask)
{
    record_write("sio_card_handoff_on_imask", 0, new_mask, old_mask);
}

uint32_t __wrap__Z8dma_readj(uint32_t addr) { return record_read("dma_read", addr); }
void __wrap__Z9dma_writejj(uint32_t addr, uint32_t value) { record_write("dma_write", addr, value); }
void __wrap__Z16dma_write_maskedjjj(uint32_t addr, uint32_t value, uint32_t mask)
{
    record_write("dma_write_masked", addr, value, mask);
}

uint32_t __wrap__Z11timers_readj(uint32_t addr) { return record_read("timers_read", addr); }
void __wrap__Z12timers_writejj(uint32_t addr, uint32_t value) { record_write("timers_write", addr, value); }

uint32_t __wrap__Z10cdrom_readj(uint32_t addr) { return record_read("cdrom_read", addr); }
void __wrap__Z11cdrom_writejj(uint32_t addr, uint32_t value) { record_write("cdrom_write", addr, value); }
void __wrap__Z25cdrom_notify_game_startedv() { record_write("cdrom_notify_game_started", 0, 0); }

uint32_t __wrap__Z9mdec_readj(uint32_t addr) { return record_read("mdec_read", addr); }
void __wrap__Z10mdec_writejj(uint32_t addr, uint32_t value) { record_write("mdec_write", addr, value); }

uint32_t __wrap__Z8spu_readj(uint32_t addr) { return record_read("spu_read", addr); }
void __wrap__Z9spu_writejj(uint32_t addr, uint32_t value) { record_write("spu_write", addr, value); }

void __wrap__Z18gpu_set_gp0_sourcej(uint32_t address) { core_test::fake_devices().gp0_sources.push_back(address); }
void __wrap__Z13gpu_write_gp0j(uint32_t word) { record_write("gpu_write_gp0", 0, word); }
void __wrap__Z13gpu_write_gp1j(uint32_t word) { record_write("gpu_write_gp1", 0, word); }
uint32_t __wrap__Z16gpu_read_gpureadv() { return record_read("gpu_read_gpuread", 0); }
uint32_t __wrap__Z16gpu_read_gpustatv() { return record_read("gpu_read_gpustat", 0); }

}  // extern "C"
