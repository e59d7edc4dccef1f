// The machine of the end-to-end runs, wired as the program's start-up order does with the devices
// that exist: the translated test BIOS as the active image, the GPU with the software renderer, the
// DMA controller, the MDEC, the SPU and SIO0, the root counters and the interrupt controller, a translated fixture
// program's PS-X EXE placed in RAM for the BIOS to boot (or a disc in the CD-ROM drive that holds
// it), and a host vblank callback that ends the run after a number of frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/dirty_ram.h"
#include "tools/fixture/elf_file.h"

namespace e2e_test {

struct Fixture {
    fixture::ElfFile elf;             // for the addresses of the program's variables
    std::vector<uint8_t> exe;         // the PS-X EXE file
    std::vector<uint8_t> text_image;  // the loadable bytes the program was translated from
    uint32_t load_address = 0;
    uint32_t entry = 0;
};

struct RunOptions {
    uint32_t vblanks = 0;       // host callbacks before the run ends
    bool hle_scheduler = true;  // else BIOS threads run on fibers
    bool boot_skip = false;     // the high-level BIOS skips the shell
    void (*vblank_hook)(uint32_t callback) = nullptr;  // called at every host callback, before the stop test
    int renderer = 0;           // the GPU's backend (GR_SOFTWARE); a hardware one must be registered and ready
    const char* disc = nullptr;  // a disc image to mount (one that does not open: an empty drive); the
                                 // BIOS then boots from the drive
    // The program's text image is registered, so its translated functions may run. Without it (and
    // with PSX_FORCE_INTERP) the interpreter runs every instruction of the program.
    bool text_image = true;
};

// From a vblank hook: the run now ends at host callback n.
void set_run_stop_after(uint32_t n);
// From a vblank hook: the CPU of the machine that is running (null outside a run).
CPUState* running_cpu();

struct RunResult {
    uint32_t end_kind = 0;      // what psx_scheduler_run returned
    uint32_t callbacks = 0;     // host vblank callbacks
    uint64_t cycles_at_stop = 0;
    uint64_t interpreted_insns = 0;
    uint64_t scheduler_escapes = 0;  // thread switches made by unwinding to the scheduler loop
    uint32_t shell_skips = 0;        // calls into the shell the high-level BIOS returned from
    KernelBlessStats kernel_check{}; // the check of the kernel's RAM copy against the ROM, this run
    std::vector<uint8_t> ram;        // guest RAM at the end
    std::string ram_digest, vram_digest, register_digest, spu_digest;  // SHA-256, hex

    uint32_t word(uint32_t address) const;
    // The list the program keeps at address: its length word, then that many words.
    std::vector<uint32_t> word_list(uint32_t address) const;
};

// Reads a fixture program as built: its ELF and its PS-X EXE.
bool load_fixture(const char* elf_path, const char* exe_path, Fixture* out, std::string* error);
// The address of a symbol of the program; a failed expectation and 0 when it has none.
uint32_t fixture_symbol(const Fixture& fixture, const char* name);

// Boots the test BIOS that the test links (CORVANE_E2E_BIOS_ROM names its ROM file) with the
// program in RAM (or on options.disc) and runs until the host callback has run options.vblanks times, or until the run
// ends by itself.
RunResult run_machine(const Fixture& fixture, const RunOptions& options);

// The SHA-256 of the bytes, in lowercase hex.
std::string hex_digest(const uint8_t* data, size_t size);

// VRAM after a fresh GPU took the words directly.
std::string reference_vram_digest(const std::vector<uint32_t>& gp1_words, const std::vector<uint32_t>& gp0_words);

}  // namespace e2e_test
