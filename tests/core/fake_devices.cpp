// The devices the bus reaches, attached to its device table in place of the real ones, so the tests
// see exactly which register each access reaches.
#include "tests/core/fake_devices.h"

#include <cstdint>

#include "runtime/core/bus_devices.h"

namespace core_test {

// Routes every faked register access through two recorders that share one state object. Each bus
// handler is a lambda without captures, so it reaches that state through this accessor. A recorder
// logs the call, then runs the optional hook; a read finally returns the preset value.
FakeDevices& fake_devices()
{
    // Built on first use and kept for the whole process, so log, hook and preset answers carry
    // over between tests until reset() is called.
    static FakeDevices devices;
    return devices;
}

namespace {

uint32_t record_read(const char* fn, uint32_t addr)
{
    fake_devices().calls.push_back({fn, addr, 0, 0});
    // The hook runs after logging, so accesses it makes itself land later in the log. It stays set
    // meanwhile, so such an access runs it again.
    if (fake_devices().on_access != nullptr)
        fake_devices().on_access();
    // Fetched after the hook, which can therefore still change the answer.
    return fake_devices().read_value;
}

// Writes without a mask log 0 there, not all ones.
void record_write(const char* fn, uint32_t addr, uint32_t value, uint32_t mask = 0)
{
    fake_devices().calls.push_back({fn, addr, value, mask});
    if (fake_devices().on_access != nullptr)
        fake_devices().on_access();
}

// A read and a write handler that log under the device function's name.
template <const char* kRead, const char* kWrite>
constexpr PsxBusRegisters logged_registers()
{
    return {.read = [](uint32_t addr) { return record_read(kRead, addr); },
            .write = [](uint32_t addr, uint32_t value) { record_write(kWrite, addr, value); }};
}

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kSioRead[] = "sio_read", kSioWrite[] = "sio_write";
constexpr char kDmaRead[] = "dma_read", kDmaWrite[] = "dma_write";
constexpr char kTimersRead[] = "timers_read", kTimersWrite[] = "timers_write";
constexpr char kCdromRead[] = "cdrom_read", kCdromWrite[] = "cdrom_write";
constexpr char kMdecRead[] = "mdec_read", kMdecWrite[] = "mdec_write";
constexpr char kSpuRead[] = "spu_read", kSpuWrite[] = "spu_write";

}  // namespace

void attach_fake_devices()
{
    memory_attach_sio({.regs = logged_registers<kSioRead, kSioWrite>(),
                       .tick = [](uint32_t cycles) { record_write("sio_tick", 0, cycles); },
                       .card_should_hold_imask_bit7 = [] { return fake_devices().hold_imask_bit7; },
                       .card_handoff_on_imask = [](uint32_t old_mask, uint32_t new_mask) {
                           // The old mask goes in the mask field: a change from 0x01 to 0x81 logs
                           // value 0x81, mask 0x01.
                           record_write("sio_card_handoff_on_imask", 0, new_mask, old_mask);
                       }});
    memory_attach_dma({.regs = logged_registers<kDmaRead, kDmaWrite>(),
                       .write_masked = [](uint32_t addr, uint32_t value, uint32_t mask) {
                           record_write("dma_write_masked", addr, value, mask);
                       }});
    memory_attach_timers(logged_registers<kTimersRead, kTimersWrite>());
    memory_attach_cdrom(logged_registers<kCdromRead, kCdromWrite>());
    memory_attach_mdec(logged_registers<kMdecRead, kMdecWrite>());
    memory_attach_spu(logged_registers<kSpuRead, kSpuWrite>());
    // GPU entries log address 0, and GP0 sources go to their own list without running the hook.
    memory_attach_gpu({.read_gpuread = [] { return record_read("gpu_read_gpuread", 0); },
                       .read_gpustat = [] { return record_read("gpu_read_gpustat", 0); },
                       .set_gp0_source = [](uint32_t address) { fake_devices().gp0_sources.push_back(address); },
                       .write_gp0 = [](uint32_t word) { record_write("gpu_write_gp0", 0, word); },
                       .write_gp1 = [](uint32_t word) { record_write("gpu_write_gp1", 0, word); }});
}

}  // namespace core_test
