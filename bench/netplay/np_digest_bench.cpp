// The per-frame digest of netplay over the running console: the core digest (CPU, clock and
// interrupt state, instruction-cache tags, timers, the 2 MiB of RAM, the dirty bitmap), and the
// full set that every 32nd frame adds (GPU with VRAM, CD-ROM, SPU with its RAM, MDEC).
#include <benchmark/benchmark.h>

#include <random>

#include "app/netplay_machine.h"
#include "netplay/psx_netplay.h"
#include "netplay/state/psx_netplay_digest.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/spu/spu.h"
#include "runtime/widescreen/ws_attach.h"

namespace {

constexpr size_t kRamBytes = 2u << 20;

// RAM filled as a game leaves it: no page of zeros the CRC could skip through faster.
void fill_machine(CPUState* cpu)
{
    std::mt19937 rng(42);
    uint8_t* ram = memory_get_ram_ptr();
    for (size_t i = 0; i < kRamBytes; ++i)
        ram[i] = uint8_t(rng());
    for (uint32_t& r : cpu->gpr)
        r = rng();
}

void BM_CoreDigest(benchmark::State& state)
{
    psx_netplay_bind_machine(netplay_runtime_machine());
    CPUState cpu{};
    fill_machine(&cpu);
    for (auto _ : state)
        benchmark::DoNotOptimize(netplay_core_digest(&cpu));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRamBytes));
}
BENCHMARK(BM_CoreDigest)->Unit(benchmark::kMicrosecond);

void BM_FullFrameDigests(benchmark::State& state)
{
    psx_netplay_bind_machine(netplay_runtime_machine());
    ws_attach();
    gpu_init();
    spu_init();
    CPUState cpu{};
    fill_machine(&cpu);
    for (auto _ : state) {
        benchmark::DoNotOptimize(netplay_core_digest(&cpu));
        benchmark::DoNotOptimize(netplay_av_digest());
        benchmark::DoNotOptimize(netplay_cdrom_digest());
        benchmark::DoNotOptimize(netplay_aux_digest());
    }
}
BENCHMARK(BM_FullFrameDigests)->Unit(benchmark::kMicrosecond);

}  // namespace
