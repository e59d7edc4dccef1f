// Saving and loading the whole machine: a raw container (the netplay ring's form and the target)
// and a compressed one (the slot file's form), each saved and then loaded back. RAM, VRAM and SPU
// RAM are filled with varied data so the copies and the compression see realistic work. The counter
// "bytes" is the size of the container saved. And a replayed tick's end as the rollback host meets
// it: a raw snapshot, then the frame commit's core digest, outside a frame finish (the digest runs
// the CRC over RAM) and inside one (it takes the CRC the snapshot's copy of RAM ran).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay.h"
#include "netplay/state/psx_netplay_digest.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/mdec/mdec.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"
#include "runtime/widescreen/ws_attach.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kBios = 0x1234;
constexpr uint32_t kEntry = 0x80010000;

// Bytes like a game's: runs of repeated values between stretches of varied ones.
void fill(uint8_t* p, size_t n, uint32_t seed)
{
    uint32_t x = seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        p[i] = (x >> 16) % 4 == 0 ? uint8_t(x >> 24) : uint8_t(i >> 7);
    }
}

struct Machine {
    corvane_test::TempFolder folder{"corvane_bench_ss"};
    CPUState cpu{};
    Machine()
    {
        memory_init(folder.write_blank_bios().c_str());
        interp_install_dispatch_fallback();
        gr_set_backend(GR_SOFTWARE);
        ws_attach();
        gpu_init();
        dma_init();
        mdec_init();
        spu_init();
        sio_init();
        timers_init();
        psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte, psx_write_byte);
        interrupts_init();
        fill(memory_get_ram_ptr(), kPsxRamSize, 1);
        fill(spu_get_ram_ptr(), spu_get_ram_bytes(), 2);
        fill(reinterpret_cast<uint8_t*>(gpu_get_vram()), GPU_VRAM_BYTES, 3);
        cpu.pc = kEntry;
        cpu.gpr[kPsxRegSp] = 0x801FFF00;
    }
};

Machine& machine()
{
    static Machine m;
    return m;
}

void save_and_load(benchmark::State& state, bool raw)
{
    Machine& m = machine();
    size_t bytes = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        size_t size = 0;
        const int saved = raw ? boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &data, &size)
                              : boot_state_save_buffer(&m.cpu, kBios, kEntry, &data, &size);
        const int loaded = saved && boot_state_load_buffer(data, size, kBios, kEntry, &m.cpu);
        std::free(data);
        bytes = size;
        if (!loaded) {
            state.SkipWithError("save or load failed");
            break;
        }
    }
    state.counters["bytes"] = double(bytes);
}

// Arg: 1 inside a frame finish, 0 outside.
void BM_RawSnapshotThenCoreDigest(benchmark::State& state)
{
    Machine& m = machine();
    psx_netplay_bind_machine(netplay_runtime_machine());
    const bool window = state.range(0) != 0;
    for (auto _ : state) {
        netplay_digest_snapshot_window(window);
        uint8_t* data = nullptr;
        size_t size = 0;
        const int saved = boot_state_save_buffer_raw(&m.cpu, kBios, kEntry, &data, &size);
        benchmark::DoNotOptimize(netplay_core_digest_without_pc(&m.cpu));
        netplay_digest_snapshot_window(false);
        std::free(data);
        if (!saved) {
            state.SkipWithError("save failed");
            break;
        }
    }
    psx_netplay_bind_machine(nullptr);
}

void BM_SaveLoadRaw(benchmark::State& state) { save_and_load(state, true); }
void BM_SaveLoadCompressed(benchmark::State& state) { save_and_load(state, false); }

}  // namespace

BENCHMARK(BM_SaveLoadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLoadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSnapshotThenCoreDigest)->ArgName("in_frame_finish")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
