// The guest workload of workload.c (decompression, sorting, checksums, a bytecode machine,
// fixed-point and 64-bit arithmetic, packed records) run to completion three ways; see
// workload_harness.h.
#include "bench/guest/workload_harness.h"

namespace {

corvane_bench::Workload& workload()
{
    return corvane_bench::workload_load(CORVANE_GUEST_ELF_guest_workload, CORVANE_GUEST_ELF_guest_workload_high);
}

void BM_WorkloadInterpretedInText(benchmark::State& state) { corvane_bench::run_interpreted_in_text(state, workload()); }
BENCHMARK(BM_WorkloadInterpretedInText)->Unit(benchmark::kMillisecond);

void BM_WorkloadInterpreted(benchmark::State& state) { corvane_bench::run_interpreted_outside(state, workload()); }
BENCHMARK(BM_WorkloadInterpreted)->Unit(benchmark::kMillisecond);

void BM_WorkloadTranslated(benchmark::State& state) { corvane_bench::run_translated(state, workload()); }
BENCHMARK(BM_WorkloadTranslated)->Unit(benchmark::kMillisecond);

}  // namespace
