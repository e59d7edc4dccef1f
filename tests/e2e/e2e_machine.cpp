/*
 * Runs one complete boot of the emulated machine and condenses its final state into values that
 * tests can compare. load_fixture supplies the program, run_machine initialises the devices, lets
 * the scheduler run and collects the RunResult, and on_vblank ends the run from inside the
 * scheduler. The callback takes no context argument, so the run's counters and hook live in
 * file-level variables, which allow one run at a time. reference_vram_digest draws recorded GPU
 * words without a CPU, giving a digest to hold against a run's.
 */
#include "tests/e2e/e2e_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/disc/sha256.h"
#include "runtime/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/hle/bios_hle.h"
#include "runtime/hle/bios_hle_ring.h"
#include "runtime/interp/interp_fallback.h"
#include "runtime/interp/interp_state.h"
#include "runtime/mdec/mdec.h"
#include "runtime/sio/sio.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_snapshot.h"
#include "runtime/timers/timers.h"
#include "runtime/widescreen/ws_attach.h"
#include "tools/fixture/elf_file.h"

namespace e2e_test {
namespace {

inline constexpr uint32_t kResetPc = 0xBFC00000;
inline constexpr uint32_t kExeHeaderBytes = 2048;

// The host side of the frame: count the vblank and end the run at the last one.
uint32_t s_callbacks = 0;
// The stop condition is tested at each callback, so a hook can move it during the run through
// set_run_stop_after.
uint32_t s_stop_after = 0;
uint64_t s_cycles_at_stop = 0;
void (*s_vblank_hook)(uint32_t) = nullptr;
CPUState* s_running_cpu = nullptr;

// The count rises first, so the hook sees 1 at the first vblank, and a limit the hook sets takes
// effect in the same callback. With a limit of 8, calls 1 to 7 return early; the eighth records
// the cycle count and requests the end of the run.
void on_vblank()
{
    ++s_callbacks;
    if (s_vblank_hook != nullptr)
        s_vblank_hook(s_callbacks);
    if (s_callbacks < s_stop_after)
        return;
    s_cycles_at_stop = psx_get_cycle_count();
    psx_request_return_to_lobby();
}

// The reference image the text was translated from; the code-write tracking keeps a pointer to it.
std::vector<uint8_t> s_text_image;


// Registers are written one by one as little-endian words, so neither struct padding nor the
// function pointers in CPUState reach the digest. The order is fixed: general registers, hi, lo,
// pc, then COP0.
std::string register_digest(const CPUState& cpu)
{
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](uint32_t v) {
        uint8_t word[4];
        platform::le_put_u32(word, v);
        bytes.insert(bytes.end(), word, word + 4);
    };
    for (int r = 0; r < kPsxGprCount; ++r)
        put(cpu.gpr[r]);
    put(cpu.hi);
    put(cpu.lo);
    put(cpu.pc);
    for (int r = 0; r < kPsxCop0Count; ++r)
        put(cpu.cop0[r]);
    return hex_digest(bytes.data(), bytes.size());
}

// Records of shell skips among the high-level BIOS's ring records from `first` on.
uint32_t count_shell_skips(uint64_t first)
{
    uint32_t n = 0;
    for (uint64_t seq = first; seq < psx_hle_ring_seq(); ++seq) {
        // A sequence number for which the ring gives no entry is passed over, not counted.
        const PsxHleRingEntry* entry = psx_hle_ring_entry(seq);
        n += entry != nullptr && entry->route == kPsxHleRouteShellSkip;
    }
    return n;
}

// Covers both the SPU's snapshot state and its sound RAM, appended in that order.
std::string spu_digest()
{
    std::vector<uint8_t> bytes(spu_snapshot_bytes());
    spu_snapshot_write(bytes.data());
    bytes.insert(bytes.end(), spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    return hex_digest(bytes.data(), bytes.size());
}

}  // namespace

std::string hex_digest(const uint8_t* data, size_t size)
{
    uint8_t digest[kPsxSha256DigestSize];
    psx_sha256_compute(data, size, digest);
    std::string hex;
    for (uint8_t b : digest) {
        // Two digits and the terminator; the zero padding keeps byte 0x0A as "0a", so the string's
        // length is fixed.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

void set_run_stop_after(uint32_t n) { s_stop_after = n; }
CPUState* running_cpu() { return s_running_cpu; }

uint32_t RunResult::word(uint32_t address) const
{
    // The mask turns a guest address into a RAM offset, so 0x80008000 and 0x00008000 read the same
    // word.
    return platform::le_get_u32(ram.data() + (address & kPsxRamOffsetMask));
}

std::vector<uint32_t> RunResult::word_list(uint32_t address) const
{
    // The length word sizes the vector. A length of 3 at address A reads A+4, A+8 and A+12; a
    // length of 0 gives an empty list.
    std::vector<uint32_t> words(word(address));
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = word(address + 4 * (i + 1));
    return words;
}

// On failure error holds the reason and out may be partly filled. Only the first ELF segment
// becomes the text image, and the EXE must hold at least its 2048-byte header.
bool load_fixture(const char* elf_path, const char* exe_path, Fixture* out, std::string* error)
{
    if (!fixture::elf_read_file(elf_path, &out->elf, error) || !fixture::fixture_read_file(exe_path, &out->exe, error))
        return false;
    if (out->elf.segments.empty() || out->exe.size() < kExeHeaderBytes) {
        *error = std::string(elf_path) + " has nothing to load.";
        return false;
    }
    out->text_image = out->elf.segments.front().bytes;
    out->load_address = out->elf.segments.front().vaddr;
    out->entry = out->elf.entry;
    return true;
}

uint32_t fixture_symbol(const Fixture& fixture, const char* name)
{
    const auto value = fixture.elf.symbol_value(name);
    EXPECT_TRUE(value.has_value()) << "no symbol " << name;
    return value.value_or(0);
}

RunResult run_machine(const Fixture& fixture, const RunOptions& options)
{
    ::setenv("PSX_HLE_SCHEDULER", options.hle_scheduler ? "1" : "0", 1);
    // The switch is read again here because the environment variable has just changed.
    psx_hle_scheduler_reload_switch();

    // Start-up in the program's order, with the devices that exist.
    psx_cycles_reset_for_boot();
    memory_init(CORVANE_E2E_BIOS_ROM);
    interp_install_dispatch_fallback();
    psx_bios_activate(psx_bios_bundled());
    psx_bios_hle_configure(0, options.boot_skip ? 1 : 0);
    gr_set_backend(options.renderer);
    ws_attach();
    gpu_init();
    dma_init();
    mdec_init();
    spu_init();
    sio_init();
    timers_init();
    CPUState cpu{};
    psx_cpu_state_reset(&cpu, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    // Memory and interrupt code now point into the local cpu, so both pointers must be cleared
    // before this function returns.
    memory_set_sr_ptr(&cpu.cop0[kPsxCop0Sr]);
    psx_irq_set_cause_ptr(&cpu.cop0[kPsxCop0Cause]);
    interrupts_init();
    psx_icache_reset();

    // The loader's part: the EXE file (header first) in RAM where the BIOS looks for it, unless the
    // BIOS is to read it from the disc.
    if (options.disc != nullptr) {
        cdrom_init(options.disc);
    } else {
        // Starting the file one header below the load address puts its text exactly there: a load
        // address of 0x80010000 gives RAM offset 0xF800 for the header.
        const uint32_t header = (fixture.load_address - kExeHeaderBytes) & kPsxRamOffsetMask;
        std::copy(fixture.exe.begin(), fixture.exe.end(), memory_get_ram_ptr() + header);
    }
    s_text_image = fixture.text_image;
    if (options.text_image)
        dirty_ram_register_text_image(fixture.load_address & kPsxRamOffsetMask, s_text_image.data(),
                                      uint32_t(s_text_image.size()));
    fntrace_set_game_range(fixture.entry, 0);

    // The callback's variables are set before it is installed, so nothing from an earlier run can
    // end this one.
    s_callbacks = 0;
    s_stop_after = options.vblanks;
    s_vblank_hook = options.vblank_hook;
    s_cycles_at_stop = 0;
    gpu_set_vblank_callback(on_vblank);
    psx_clear_return_to_lobby();
    cpu.pc = kResetPc;
    // These counters are not reset between runs; the values taken here are subtracted afterwards
    // to leave this run's share.
    const uint64_t insns_before = g_dirty_ram_insns_run;
    const uint64_t escapes_before = g_sched_escape_seq;
    const uint64_t hle_records_before = psx_hle_ring_seq();
    KernelBlessStats check_before{};
    psx_kernel_bless_stats(&check_before);

    RunResult result;
    s_running_cpu = &cpu;
    result.end_kind = psx_scheduler_run(&cpu);
    s_running_cpu = nullptr;

    gpu_set_vblank_callback(nullptr);
    s_vblank_hook = nullptr;
    // Drops the stop request that on_vblank made, so it does not outlast the run.
    psx_clear_return_to_lobby();
    result.callbacks = s_callbacks;
    result.cycles_at_stop = s_cycles_at_stop;
    result.interpreted_insns = g_dirty_ram_insns_run - insns_before;
    result.scheduler_escapes = g_sched_escape_seq - escapes_before;
    result.shell_skips = count_shell_skips(hle_records_before);
    // Verdicts start afresh at memory_init; the counters run on across runs.
    psx_kernel_bless_stats(&result.kernel_check);
    // Only the running counters are reduced; the other fields are kept as read.
    result.kernel_check.native_hits -= check_before.native_hits;
    result.kernel_check.verifies -= check_before.verifies;
    result.kernel_check.invalidations -= check_before.invalidations;
    result.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + kPsxRamSize);
    result.ram_digest = hex_digest(memory_get_ram_ptr(), kPsxRamSize);
    // Through the backend, so a hardware renderer first brings the CPU copy up to date.
    std::vector<uint16_t> vram(size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT);
    gr_vram_transfer_out(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, vram.data());
    result.vram_digest = hex_digest(reinterpret_cast<const uint8_t*>(vram.data()), GPU_VRAM_BYTES);
    result.register_digest = register_digest(cpu);
    result.spu_digest = spu_digest();
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
    return result;
}

// Replaces the global GPU state and leaves the software backend selected, so a run's VRAM digest
// must be taken before this call. All GP1 words go in ahead of the GP0 words, so display control
// sent between drawing commands is not reproduced in its place.
std::string reference_vram_digest(const std::vector<uint32_t>& gp1_words, const std::vector<uint32_t>& gp0_words)
{
    gr_set_backend(GR_SOFTWARE);
    ws_attach();
    gpu_init();
    for (uint32_t word : gp1_words)
        gpu_write_gp1(word);
    for (uint32_t word : gp0_words)
        gpu_write_gp0(word);
    return hex_digest(reinterpret_cast<const uint8_t*>(gpu_get_vram()), GPU_VRAM_BYTES);
}

}  // namespace e2e_test
