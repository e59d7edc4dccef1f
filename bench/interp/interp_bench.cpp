// The benchmark loop (bench_loop.S) interpreted from modified RAM and run through its translated
// functions. Items are guest instructions executed. Six instructions turning in one page give the
// peak rate of a single step, several times what a program reaches: bench_guest_workload measures
// a program's mix, in and out of the game text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/dirty_ram_dispatch.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"
#include "tests/support/fixture_backend.h"

namespace {

inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr uint32_t kModifiedRam = 0x80180000;  // modified RAM above the game text
inline constexpr uint32_t kIterations = 1000000;
// The translated run has no instruction counter here, so its item count rests on this constant and
// the next; both must follow any change to the guest loop. One run counts as 6 * 1,000,000 + 3 =
// 6,000,003 instructions.
inline constexpr uint64_t kInsnsPerIteration = 6;
inline constexpr uint64_t kInsnsOutsideLoop = 3;

const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, kPsxBiosRomSize, 0, 0, "", "BENCH", 1};
const PsxBiosKernelBody kNoBodies[] = {{0, 0, 0}};
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kNoBodies, 0};

struct Machine {
    CPUState cpu{};
    fixture::ElfFile elf;
    bool loaded = false;
};

// Builds the machine on the first call and hands the same one to both benchmarks, so registers and
// RAM carry over from one to the other. A failed load ends the process, so callers need no check.
Machine& machine()
{
    static Machine m;
    if (m.loaded)
        return m;
    const corvane_test::TempFolder folder("corvane_bench");
    psx_cycles_reset_for_boot();
    memory_init(folder.write_blank_bios().c_str());
    interp_install_dispatch_fallback();
    psx_bios_activate(&kBackend);
    fntrace_set_game_range(0, 0);
    psx_cpu_state_reset(&m.cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    // The memory code is given a pointer into m.cpu, so the Machine must stay at one address;
    // being static, it does.
    memory_set_sr_ptr(&m.cpu.cop0[kPsxCop0Sr]);
    std::string error;
    if (!fixture::elf_read_file(CORVANE_GUEST_ELF_interp_bench_loop, &m.elf, &error) || m.elf.segments.empty()) {
        std::fprintf(stderr, "bench_interp: %s\n", error.c_str());
        std::exit(1);
    }
    const fixture::ElfSegment& text = m.elf.segments.front();
    uint8_t* ram = memory_get_ram_ptr();
    std::copy(text.bytes.begin(), text.bytes.end(), ram + (text.vaddr & kPsxRamOffsetMask));
    // The second copy is not relocated: an absolute jump in the loop would land in the first copy,
    // at the linked address, and leave modified RAM.
    std::copy(text.bytes.begin(), text.bytes.end(), ram + (kModifiedRam & kPsxRamOffsetMask));
    // Only the copy at the linked address is registered as text; the one at kModifiedRam stays
    // outside the image.
    dirty_ram_register_text_image(text.vaddr & kPsxRamOffsetMask, text.bytes.data(), uint32_t(text.bytes.size()));
    m.loaded = true;
    return m;
}

void BM_InterpretedLoop(benchmark::State& state)
{
    Machine& m = machine();
    uint64_t insns = 0;
    for (auto _ : state) {
        // Set on every pass, so that each run starts with the same stack and count whatever the
        // last one left in the registers.
        m.cpu.gpr[kPsxRegSp] = kStackTop;
        m.cpu.gpr[kPsxRegA0] = kIterations;
        // The counter is a running total, so a run's share is the difference across it.
        const uint64_t before = g_dirty_ram_insns_run;
        uint32_t pc = kModifiedRam;
        // A dispatch can return with guest code still to run; cpu.pc then holds where to resume.
        // The run ends when that address is 0 or a dispatch returns 0.
        while (pc != 0 && dirty_ram_dispatch(&m.cpu, pc, 0) != 0)
            pc = m.cpu.pc;
        insns += g_dirty_ram_insns_run - before;
    }
    state.SetItemsProcessed(int64_t(insns));
}
BENCHMARK(BM_InterpretedLoop)->Unit(benchmark::kMillisecond);

void BM_TranslatedLoop(benchmark::State& state)
{
    Machine& m = machine();
    for (auto _ : state) {
        m.cpu.gpr[kPsxRegSp] = kStackTop;
        m.cpu.gpr[kPsxRegA0] = kIterations;
        // Enters at the ELF entry point, whereas the interpreted run starts at the first byte of
        // the copied segment.
        psx_dispatch(&m.cpu, m.elf.entry);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * (kInsnsPerIteration * kIterations + kInsnsOutsideLoop)));
}
BENCHMARK(BM_TranslatedLoop)->Unit(benchmark::kMillisecond);

}  // namespace
