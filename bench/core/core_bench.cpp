// Dispatch of BIOS table hits through the loop, and RAM word access through the CPUState
// operations. Targets: under 10 ns per dispatch turn, under 2 ns per RAM word access.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "tests/support/fixture_backend.h"

namespace {

// About as many rows as the program's BIOS table holds (12 probes per search).
constexpr uint32_t kRows = 4096;
constexpr uint32_t kRomBase = 0xBFC00000;
constexpr uint32_t kRowStride = 16;
constexpr uint32_t kTargetCount = 1024;

uint32_t s_turns_left = 0;
uint32_t s_targets[kTargetCount];

// Jumps to the next of a shuffled list of table targets, or ends the run.
void fn_hop(CPUState* cpu)
{
    --s_turns_left;
    cpu->pc = s_turns_left != 0 ? s_targets[s_turns_left & (kTargetCount - 1)] : 0;
}

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "BENCH", 1};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, nullptr, 0};

CPUState make_cpu()
{
    CPUState cpu;
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    return cpu;
}

// range(0) distinct targets, visited in a fixed shuffled cycle: a few hot functions, as a running
// game mostly has, and the whole table at random as the worst case.
void BM_DispatchTableHit(benchmark::State& state)
{
    psx_bios_activate(&kBackend);
    const uint32_t distinct = uint32_t(state.range(0));
    std::mt19937 random(1);
    std::vector<uint32_t> hot(distinct);
    for (uint32_t& target : hot)
        target = kRomBase + kRowStride * (random() % kRows);
    for (uint32_t i = 0; i < kTargetCount; ++i)
        s_targets[i] = hot[i % distinct];
    CPUState cpu = make_cpu();
    constexpr uint32_t kTurnsPerRun = 100000;
    for (auto _ : state) {
        s_turns_left = kTurnsPerRun;
        psx_dispatch(&cpu, s_targets[0]);
        benchmark::DoNotOptimize(cpu.pc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTurnsPerRun);
}
BENCHMARK(BM_DispatchTableHit)->Arg(16)->Arg(1024);

void BM_RamWordReadWrite(benchmark::State& state)
{
    CPUState cpu = make_cpu();
    constexpr uint32_t kWords = 4096;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint32_t address = 0x80100000 + 4 * i;
            cpu.write_word(address, i);
            sum += cpu.read_word(address);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Each item is one word access (a write or a read).
    state.SetItemsProcessed(int64_t(state.iterations()) * kWords * 2);
}
BENCHMARK(BM_RamWordReadWrite);

}  // namespace

const PsxBiosBackend* const psx_bios_registry[] = {&kBackend};
const uint32_t psx_bios_registry_count = 1;

// The table rows, one per 16 bytes of ROM from its start.
#define CORE_BENCH_ROW(i) {psx_phys(kRomBase + kRowStride * (i)), 0, fn_hop},
#define CORE_BENCH_ROWS4(i) CORE_BENCH_ROW(i) CORE_BENCH_ROW(i + 1) CORE_BENCH_ROW(i + 2) CORE_BENCH_ROW(i + 3)
#define CORE_BENCH_ROWS16(i) CORE_BENCH_ROWS4(i) CORE_BENCH_ROWS4(i + 4) CORE_BENCH_ROWS4(i + 8) CORE_BENCH_ROWS4(i + 12)
#define CORE_BENCH_ROWS64(i) \
    CORE_BENCH_ROWS16(i) CORE_BENCH_ROWS16(i + 16) CORE_BENCH_ROWS16(i + 32) CORE_BENCH_ROWS16(i + 48)
#define CORE_BENCH_ROWS256(i) \
    CORE_BENCH_ROWS64(i) CORE_BENCH_ROWS64(i + 64) CORE_BENCH_ROWS64(i + 128) CORE_BENCH_ROWS64(i + 192)
#define CORE_BENCH_ROWS1024(i) \
    CORE_BENCH_ROWS256(i) CORE_BENCH_ROWS256(i + 256) CORE_BENCH_ROWS256(i + 512) CORE_BENCH_ROWS256(i + 768)
const PsxBiosDispatchEntry dispatch_table[] = {
    CORE_BENCH_ROWS1024(0) CORE_BENCH_ROWS1024(1024) CORE_BENCH_ROWS1024(2048) CORE_BENCH_ROWS1024(3072) {0, 0, nullptr}};
static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == kRows + 1);
