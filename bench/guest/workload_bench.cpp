// The guest workload (workload.c: decompression, sorting, checksums, a bytecode machine, fixed-point
// and 64-bit arithmetic, packed records) run to completion through its translated functions, and a
// copy linked higher in RAM run by the interpreter, as code a game loads at run time is. Counters:
// guest cycles per second, the real-time factor (guest cycles per second over the console's
// 33,868,800), and for the interpreter guest instructions per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace {

inline constexpr double kConsoleHz = 33868800.0;

struct Workload {
    corvane_test::FixtureProgram translated, interpreted;
    uint32_t translated_result = 0, interpreted_result = 0;
};

void run_translated(corvane_test::FixtureProgram& p)
{
    p.cpu().gpr[kPsxRegSp] = corvane_test::FixtureProgram::kStackTop;
    psx_dispatch(&p.cpu(), p.elf().entry);
    psx_cyc_batch_flush();
}

Workload& workload()
{
    static Workload* w = nullptr;
    if (w != nullptr)
        return *w;
    w = new Workload;
    std::string error;
    if (!w->translated.load(CORVANE_GUEST_ELF_guest_workload, &error) ||
        !w->interpreted.load(CORVANE_GUEST_ELF_guest_workload_high, &error)) {
        std::fprintf(stderr, "bench_guest_workload: %s\n", error.c_str());
        std::exit(1);
    }
    const corvane_test::TempFolder folder("corvane_bench");
    w->translated.boot(folder.write_blank_bios());
    w->interpreted.place();
    w->translated.place();
    w->translated.enter(true);  // registers the text image and runs once
    w->interpreted.run_interpreted();
    w->translated_result = w->translated.ram_word("fixture_main_result");
    w->interpreted_result = w->interpreted.ram_word("fixture_main_result");
    if (w->translated_result != w->interpreted_result) {
        std::fprintf(stderr, "bench_guest_workload: results differ (%08X translated, %08X interpreted)\n",
                     w->translated_result, w->interpreted_result);
        std::exit(1);
    }
    return *w;
}

void report(benchmark::State& state, uint64_t cycles)
{
    state.counters["guest_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}

void BM_WorkloadTranslated(benchmark::State& state)
{
    Workload& w = workload();
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t before = psx_get_cycle_count();
        run_translated(w.translated);
        cycles += psx_get_cycle_count() - before;
    }
    report(state, cycles);
}
BENCHMARK(BM_WorkloadTranslated)->Unit(benchmark::kMillisecond);

void BM_WorkloadInterpreted(benchmark::State& state)
{
    Workload& w = workload();
    uint64_t cycles = 0, insns = 0;
    for (auto _ : state) {
        const uint64_t before = psx_get_cycle_count();
        insns += w.interpreted.run_interpreted();
        cycles += psx_get_cycle_count() - before;
    }
    report(state, cycles);
    state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorkloadInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace
