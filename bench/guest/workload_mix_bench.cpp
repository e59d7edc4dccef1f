// The guest workload of workload_mix.c (4,000 rounds of packed-record traffic, signed loads, 64-bit
// products, divides, a jump-table switch, recursion, bit counting and short loops) run to
// completion three ways; see workload_harness.h. Its own executable, since its text lies where
// workload.c's does.
#include "bench/guest/workload_harness.h"

namespace {

corvane_bench::Workload& workload()
{
    return corvane_bench::workload_load(CORVANE_GUEST_ELF_guest_workload_mix, CORVANE_GUEST_ELF_guest_workload_mix_high);
}

void BM_WorkloadMixInterpretedInText(benchmark::State& state) { corvane_bench::run_interpreted_in_text(state, workload()); }
BENCHMARK(BM_WorkloadMixInterpretedInText)->Unit(benchmark::kMillisecond);

void BM_WorkloadMixInterpreted(benchmark::State& state) { corvane_bench::run_interpreted_outside(state, workload()); }
BENCHMARK(BM_WorkloadMixInterpreted)->Unit(benchmark::kMillisecond);

void BM_WorkloadMixTranslated(benchmark::State& state) { corvane_bench::run_translated(state, workload()); }
BENCHMARK(BM_WorkloadMixTranslated)->Unit(benchmark::kMillisecond);

}  // namespace
