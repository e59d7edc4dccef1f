// RTPT and NCDT throughput through the entry generated code calls (target: 20 M commands/s each).
#include <benchmark/benchmark.h>

#include "runtime/core/cpu_state.h"
#include "runtime/gte/gte.h"
#include "runtime/gte/gte_state.h"

namespace {

using namespace Corvane::GTE;

// Measures how many commands per second gte_execute handles, for two command words. run_command
// fills a local CPUState through the register writers once, then executes the same word in the
// timed loop without resetting the state. Throughput counts commands, so one iteration is one
// item.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t kRTPT = 0x30 | kSf;
constexpr uint32_t kNCDT = 0x16 | kSf | kLm;

// Packs two signed 16-bit values, lo in the low half. The uint16_t cast stops a negative lo from
// spreading its sign bits over the high half: pair(-0x200, -0x100) is 0xFF00FE00.
uint32_t pair(int lo, int hi) { return uint16_t(int16_t(lo)) | (uint32_t(uint16_t(int16_t(hi))) << 16); }

// A rotated camera looking at a triangle in front of it, lit from one side: the work of a game's
// geometry loop rather than a degenerate case.
void set_up_scene(CPUState& cpu)
{
    // Resets the whole state, as the writes below set only some of the registers.
    cpu = CPUState{};
    gte_write_ctrl(&cpu, 0, pair(0xF00, 0x100));
    gte_write_ctrl(&cpu, 1, pair(-0x200, -0x100));
    gte_write_ctrl(&cpu, 2, pair(0xF80, 0x80));
    gte_write_ctrl(&cpu, 3, pair(0x200, -0x80));
    gte_write_ctrl(&cpu, 4, 0xF40);
    gte_write_ctrl(&cpu, 5, 12);
    gte_write_ctrl(&cpu, 6, -30);
    gte_write_ctrl(&cpu, 7, 0x800);
    gte_write_ctrl(&cpu, 8, pair(0x800, 0x800));
    gte_write_ctrl(&cpu, 9, pair(0x400, 0));
    gte_write_ctrl(&cpu, 13, 0x100);
    gte_write_ctrl(&cpu, 14, 0x100);
    gte_write_ctrl(&cpu, 15, 0x100);
    gte_write_ctrl(&cpu, 16, pair(0x1000, 0));
    gte_write_ctrl(&cpu, 18, pair(0x1000, 0));
    gte_write_ctrl(&cpu, 20, 0x1000);
    gte_write_ctrl(&cpu, 21, 0x800);
    gte_write_ctrl(&cpu, 22, 0x800);
    gte_write_ctrl(&cpu, 23, 0x800);
    // The screen offsets are 16.16 fixed point, so this is x = 160.
    gte_write_ctrl(&cpu, 24, 160 << 16);
    gte_write_ctrl(&cpu, 25, 120 << 16);
    gte_write_ctrl(&cpu, 26, 0x200);
    gte_write_ctrl(&cpu, 27, -0x100);
    gte_write_ctrl(&cpu, 28, 0x1400000);
    gte_write_data(&cpu, kVXY0, pair(-100, 50));
    gte_write_data(&cpu, kVZ0, 30);
    gte_write_data(&cpu, kVXY1, pair(120, 60));
    gte_write_data(&cpu, kVZ1, -20);
    gte_write_data(&cpu, kVXY2, pair(10, -90));
    gte_write_data(&cpu, kVZ2, 5);
    gte_write_data(&cpu, kRGBC, 0x30806040);
    gte_write_data(&cpu, kIR0, 0x400);
}

void run_command(benchmark::State& state, uint32_t word)
{
    CPUState cpu;
    set_up_scene(cpu);
    for (auto _ : state) {
        gte_execute(&cpu, word);
        // Both outputs are kept for either command, so one loop body serves the two benchmarks.
        benchmark::DoNotOptimize(cpu.gte_data[kSXY2]);
        benchmark::DoNotOptimize(cpu.gte_data[kRGB2]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GteRtpt(benchmark::State& state) { run_command(state, kRTPT); }
void BM_GteNcdt(benchmark::State& state) { run_command(state, kNCDT); }

BENCHMARK(BM_GteRtpt);
BENCHMARK(BM_GteNcdt);

}  // namespace
