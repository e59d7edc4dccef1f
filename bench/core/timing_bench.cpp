// The per-instruction charge: one psx_cyc_step and one RAM word load per turn, inside a generated
// body, with the batch flushed at every 16th turn as a block's branch would. Target: at least
// 300 M steps/s.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_timing.h"
#include "runtime/dma/dma.h"
#include "runtime/sio/sio.h"
#include "runtime/timers/timers.h"

namespace {

constexpr int64_t kSteps = 1000000;
constexpr uint32_t kBlockMask = 15;
constexpr uint32_t kRamBase = 0x80010000;
constexpr uint32_t kRamWindow = 0xFFFC;

// What a turn holds: the step, the RAM load, or both.
enum TurnParts : uint32_t { kStep = 1, kRamLoad = 2 };

// The turns run on a CPU record reached through a pointer, as generated code reaches it, so the
// compiler cannot keep the scoreboard in registers across the out-of-line charge paths.
template <uint32_t kParts>
[[gnu::noinline]] uint32_t run_steps(CPUState* cpu)
{
    uint32_t sum = 0;
    ++g_psx_cyc_bb_defer;
    for (int64_t i = 0; i < kSteps; ++i) {
        if ((kParts & kStep) != 0)
            psx_cyc_step(cpu, (1u << 8) | (1u << 9));
        if ((kParts & kRamLoad) != 0)
            sum += psx_cyc_load_word(cpu, kRamBase + ((uint32_t(i) * 4) & kRamWindow), 10, 1u << 8);
        if ((uint32_t(i) & kBlockMask) == kBlockMask)
            psx_cyc_batch_flush();
    }
    psx_cyc_bb_defer_end();
    return sum;
}

template <uint32_t kParts>
void run_turns(benchmark::State& state)
{
    static CPUState cpu{};
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    psx_cycles_reset_for_boot();
    // The devices the service points advance, attached as at start-up.
    timers_init();
    dma_init();
    sio_init();
    cdrom_init(nullptr);
    interrupts_init();
    uint32_t sum = 0;
    for (auto _ : state)
        sum += run_steps<kParts>(&cpu);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_CycStepWithRamLoad(benchmark::State& state) { run_turns<kStep | kRamLoad>(state); }
BENCHMARK(BM_CycStepWithRamLoad)->Unit(benchmark::kMillisecond);

// The two parts alone, to tell which one a change moves.
void BM_CycStepAlone(benchmark::State& state) { run_turns<kStep>(state); }
BENCHMARK(BM_CycStepAlone)->Unit(benchmark::kMillisecond);

void BM_CycRamLoadAlone(benchmark::State& state) { run_turns<kRamLoad>(state); }
BENCHMARK(BM_CycRamLoadAlone)->Unit(benchmark::kMillisecond);

}  // namespace
