// Guest cycles per second of translated code: the game fixture (calls, returns, a jump table,
// loops, multiply and divide, system calls) run from its entry through psx_dispatch, over and over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/interp/interp_fallback.h"
#include "tools/fixture/elf_file.h"

namespace {

// Loads the fixture's ELF into guest RAM, then runs it from its entry point once per iteration on
// a single CPU state. RAM and most registers carry over between runs; just the stack pointer and
// status register are set again. The cycle counter is read around the loop to give the rate.
inline constexpr uint32_t kStackTop = 0x801FFF00;
inline constexpr uint32_t kSrInterruptsOn = 0x401;

void BM_TranslatedGameFixture(benchmark::State& state)
{
    fixture::ElfFile elf;
    std::string error;
    if (!fixture::elf_read_file(CORVANE_GUEST_ELF_xlat_game, &elf, &error) || elf.segments.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    psx_cycles_reset_for_boot();
    memory_init(CORVANE_TRANSLATED_ROM_xlat_rom_units);
    interp_install_dispatch_fallback();
    psx_bios_activate(psx_bios_bundled());
    fntrace_set_game_range(0, 0);
    for (const fixture::ElfSegment& seg : elf.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), memory_get_ram_ptr() + (seg.vaddr & kPsxRamOffsetMask));
    const std::vector<uint8_t> text = elf.segments.front().bytes;
    // Registers the first segment alone as the text image, after the copy above, so RAM matches it
    // at this point.
    dirty_ram_register_text_image(elf.segments.front().vaddr & kPsxRamOffsetMask, text.data(), uint32_t(text.size()));
    CPUState cpu;
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte, psx_write_byte);
    // Memory now holds a pointer into this local CPU state, so it must be cleared before the
    // function returns.
    memory_set_sr_ptr(&cpu.cop0[kPsxCop0Sr]);
    const uint64_t start = psx_get_cycle_count();
    for (auto _ : state) {
        cpu.gpr[kPsxRegSp] = kStackTop;
        // 0x401 sets bit 0, the current interrupt enable, and bit 10, the mask bit for the
        // hardware interrupt line.
        cpu.cop0[kPsxCop0Sr] = kSrInterruptsOn;
        psx_dispatch(&cpu, elf.entry);
    }
    memory_set_sr_ptr(nullptr);
    state.counters["guest_cycles_per_s"] =
        benchmark::Counter(double(psx_get_cycle_count() - start), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslatedGameFixture);

}  // namespace
