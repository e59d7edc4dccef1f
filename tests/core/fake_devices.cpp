// These definitions take the place of the device modules of the runtime library in this test
// executable, so every symbol of those modules is defined here.
#include "tests/core/fake_devices.h"

#include "runtime/cdrom/cdrom.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/mdec/mdec.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"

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
    return fake_devices().read_value;
}

void record_write(const char* fn, uint32_t addr, uint32_t value, uint32_t mask = 0)
{
    fake_devices().calls.push_back({fn, addr, value, mask});
}

}  // namespace
}  // namespace core_test

using core_test::record_read;
using core_test::record_write;

int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
uint32_t g_dma_cur_ch = 0;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;

uint32_t sio_read(uint32_t addr) { return record_read("sio_read", addr); }
void sio_write(uint32_t addr, uint32_t value) { record_write("sio_write", addr, value); }
void sio_tick(uint32_t cycles) { record_write("sio_tick", 0, cycles); }
int sio_card_should_hold_imask_bit7() { return core_test::fake_devices().hold_imask_bit7; }
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) { record_write("sio_card_handoff_on_imask", 0, new_mask, old_mask); }

uint32_t dma_read(uint32_t addr) { return record_read("dma_read", addr); }
void dma_write(uint32_t addr, uint32_t value) { record_write("dma_write", addr, value); }
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask) { record_write("dma_write_masked", addr, value, mask); }

uint32_t timers_read(uint32_t addr) { return record_read("timers_read", addr); }
void timers_write(uint32_t addr, uint32_t value) { record_write("timers_write", addr, value); }

uint32_t cdrom_read(uint32_t addr) { return record_read("cdrom_read", addr); }
void cdrom_write(uint32_t addr, uint32_t value) { record_write("cdrom_write", addr, value); }
void cdrom_notify_game_started() { record_write("cdrom_notify_game_started", 0, 0); }

uint32_t mdec_read(uint32_t addr) { return record_read("mdec_read", addr); }
void mdec_write(uint32_t addr, uint32_t value) { record_write("mdec_write", addr, value); }

uint32_t spu_read(uint32_t addr) { return record_read("spu_read", addr); }
void spu_write(uint32_t addr, uint32_t value) { record_write("spu_write", addr, value); }

void gpu_set_gp0_source(uint32_t address) { core_test::fake_devices().gp0_sources.push_back(address); }
void gpu_write_gp0(uint32_t word) { record_write("gpu_write_gp0", 0, word); }
void gpu_write_gp1(uint32_t word) { record_write("gpu_write_gp1", 0, word); }
uint32_t gpu_read_gpuread() { return record_read("gpu_read_gpuread", 0); }
uint32_t gpu_read_gpustat() { return record_read("gpu_read_gpustat", 0); }
