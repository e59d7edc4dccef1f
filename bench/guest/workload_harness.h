// A guest workload (a program whose start code keeps main's result in fixture_main_result) run to
// completion three ways: through its translated functions; by the interpreter inside the game
// text, as the translated copy runs when its pages count as modified and its text image is not
// registered (every instruction looks for a generated function to hand over to, and finds none
// usable); and by the interpreter outside the text, as a copy linked higher in RAM, like code a
// game loads at run time. Counters: guest cycles per second, the real-time factor (guest cycles per second over the
// console's 33,868,800), the guest cycles of one run, and for the interpreter guest instructions
// per second and the guest instructions of one run; faster code leaves the per-run figures as they
// are (exact in --benchmark_format=json).
//
// Registering the text image cannot be undone, so the in-text run comes first and the translated
// run registers the image on its first use; the in-text run is refused once it has been registered.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/fixture_program.h"
#include "tests/support/temp_folder.h"

namespace corvane_bench {

inline constexpr double kConsoleHz = 33868800.0;

struct Workload {
    corvane_test::FixtureProgram translated, interpreted;
    uint32_t translated_result = 0, interpreted_result = 0;
};

inline void run_translated_once(corvane_test::FixtureProgram& p)
{
    p.cpu().gpr[kPsxRegSp] = corvane_test::FixtureProgram::kStackTop;
    psx_dispatch(&p.cpu(), p.elf().entry);
    psx_cyc_batch_flush();
}

// The pages of a program's text marked modified for the life of the object, then as they were.
class ModifiedText {
public:
    explicit ModifiedText(const corvane_test::FixtureProgram& p)
    {
        for (uint32_t i = 0; i < kDirtyRamBitmapWords; ++i)
            saved_[i] = dirty_ram_get_bitmap_word(i);
        const fixture::ElfSegment& text = p.elf().segments.front();
        dirty_ram_mark_executable_range(text.vaddr & kPsxRamOffsetMask, uint32_t(text.bytes.size()));
    }
    ~ModifiedText() { dirty_ram_set_bitmap_words(saved_, kDirtyRamBitmapWords); }

private:
    uint32_t saved_[kDirtyRamBitmapWords];
};

// The program linked at its text address (elf) and the copy linked higher (elf_high), loaded,
// placed and run once each, the first time it is asked for.
inline Workload& workload_load(const char* elf, const char* elf_high)
{
    static Workload* w = nullptr;
    if (w != nullptr)
        return *w;
    w = new Workload;
    std::string error;
    if (!w->translated.load(elf, &error) || !w->interpreted.load(elf_high, &error)) {
        std::fprintf(stderr, "bench_guest_workload: %s\n", error.c_str());
        std::exit(1);
    }
    const corvane_test::TempFolder folder("corvane_bench");
    w->translated.boot(folder.write_blank_bios());
    w->interpreted.place();
    w->translated.place();
    {
        const ModifiedText modified(w->translated);
        w->translated.run_interpreted();
    }
    w->interpreted.run_interpreted();
    w->translated_result = w->translated.ram_word("fixture_main_result");
    w->interpreted_result = w->interpreted.ram_word("fixture_main_result");
    if (w->translated_result != w->interpreted_result) {
        std::fprintf(stderr, "bench_guest_workload: results differ (%08X in the text, %08X outside it)\n",
                     w->translated_result, w->interpreted_result);
        std::exit(1);
    }
    return *w;
}

inline void report(benchmark::State& state, uint64_t cycles)
{
    state.counters["guest_cycles_per_s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(double(cycles) / kConsoleHz, benchmark::Counter::kIsRate);
}

inline void run_interpreted(benchmark::State& state, corvane_test::FixtureProgram& p)
{
    uint64_t cycles = 0, insns = 0;
    for (auto _ : state) {
        const uint64_t before = psx_get_cycle_count();
        insns += p.run_interpreted();
        cycles += psx_get_cycle_count() - before;
    }
    report(state, cycles);
    state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["guest_cycles_per_run"] = benchmark::Counter(double(cycles), benchmark::Counter::kAvgIterations);
    state.counters["guest_insns_per_run"] = benchmark::Counter(double(insns), benchmark::Counter::kAvgIterations);
}

inline void run_interpreted_in_text(benchmark::State& state, Workload& w)
{
    if (dirty_ram_text_image_registered() != 0) {
        state.SkipWithError("the text image is registered: run this benchmark before the translated one");
        return;
    }
    const ModifiedText modified(w.translated);
    run_interpreted(state, w.translated);
}

inline void run_interpreted_outside(benchmark::State& state, Workload& w) { run_interpreted(state, w.interpreted); }

inline void run_translated(benchmark::State& state, Workload& w)
{
    if (dirty_ram_text_image_registered() == 0) {
        const std::vector<uint8_t>& text = w.translated.elf().segments.front().bytes;
        dirty_ram_register_text_image(w.translated.elf().segments.front().vaddr & kPsxRamOffsetMask, text.data(),
                                      uint32_t(text.size()));
    }
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t before = psx_get_cycle_count();
        run_translated_once(w.translated);
        cycles += psx_get_cycle_count() - before;
    }
    if (w.translated.ram_word("fixture_main_result") != w.interpreted_result)
        state.SkipWithError("the translated run's result differs from the interpreter's");
    report(state, cycles);
    state.counters["guest_cycles_per_run"] = benchmark::Counter(double(cycles), benchmark::Counter::kAvgIterations);
}

}  // namespace corvane_bench
