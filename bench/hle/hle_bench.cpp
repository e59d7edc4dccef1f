// What the load shortcut and the high-level BIOS hook cost the dispatch paths they sit on: the
// shortcut's test on every game dispatch, its query path in place of the generated routine, and the
// hook's pass on an ordinary dispatch target.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/hle/load_accel.h"

namespace {

constexpr uint32_t kFunc = 0x80040000;
constexpr uint32_t kGpustatPtr = 0x80100000, kTimer1Ptr = 0x80100004, kTimer1Cache = 0x80100008;
constexpr uint32_t kCounter = 0x8010000C;
constexpr uint32_t kStackTop = 0x801FFF00;
constexpr uint32_t kCallSite = 0x80050000;

CPUState make_cpu()
{
    CPUState cpu;
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    cpu.gpr[kPsxRegSp] = kStackTop;
    return cpu;
}

void configure_shortcut()
{
    psx_cycles_reset_for_boot();
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    psx_write_word(kGpustatPtr, 0x1F801814);
    psx_write_word(kTimer1Ptr, 0x1F801110);
}

// A game dispatch of some other function: the shortcut's only cost there.
void BM_VsyncQueryOtherTarget(benchmark::State& state)
{
    configure_shortcut();
    CPUState cpu = make_cpu();
    uint32_t target = 0x80010000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_vsync_query_hle_try(&cpu, target));
        target += 4;
    }
}
BENCHMARK(BM_VsyncQueryOtherTarget);

// VSync(-1) answered by the shortcut, away from any horizon site.
void BM_VsyncQueryShortcut(benchmark::State& state)
{
    configure_shortcut();
    CPUState cpu = make_cpu();
    for (auto _ : state) {
        cpu.gpr[kPsxRegA0] = 0xFFFFFFFF;
        cpu.gpr[kPsxRegRa] = kCallSite;
        benchmark::DoNotOptimize(psx_vsync_query_hle_try(&cpu, kFunc));
    }
}
BENCHMARK(BM_VsyncQueryShortcut);

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "BENCH", 1};
const PsxBiosBackend kBackend = {&kImage, nullptr, nullptr, nullptr, 0};

// The hook installed for the boot skip, on a dispatch target it does not take.
void BM_BiosHleHookPass(benchmark::State& state)
{
    psx_bios_activate(&kBackend);
    psx_bios_hle_configure(0, 1);
    CPUState cpu = make_cpu();
    uint32_t phys = 0x1FC01000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_psx_bios_hle_hook(&cpu, phys));
        phys += 4;
    }
}
BENCHMARK(BM_BiosHleHookPass);

}  // namespace
