// What the translator knows about the guest program: where its functions lie (from the ELF symbol
// table), the words of their code, their extra entry points, the resume labels the dispatch loop
// may be asked to enter, and the addresses the program names without code there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/psx_bios_backend.h"

namespace xlat {

// Overlay: game code captured from RAM at run time, written as shards.
enum class Mode { Game, Bios, Overlay };

struct Function {
    uint32_t start = 0;               // run address of the first instruction
    uint32_t end = 0;                 // exclusive
    std::vector<uint32_t> words;      // one per word from start
    std::vector<uint8_t> code;        // per word: 1 when control flow reaches it (an instruction), 0 data
    std::vector<uint32_t> entries;    // entry points, start first; more than one: an alias body with stubs
    std::set<uint32_t> labels;        // resume labels (run addresses); the first entry is never one
    std::set<uint32_t> delay_slots;   // run addresses of the delay slots of its transfers
    bool from_label = false;          // a region behind a plain label: code only where control flow reaches

    bool contains(uint32_t run) const { return run >= start && run < end; }
    bool is_alias_host() const { return entries.size() > 1; }
    uint32_t word_at(uint32_t run) const { return words[(run - start) / 4]; }
    bool is_code(uint32_t run) const { return contains(run) && code[(run - start) / 4] != 0; }
};

struct ProgramMap {
    Mode mode = Mode::Game;
    std::vector<Function> functions;   // by start address, not overlapping
    std::set<uint32_t> unknown_stubs;  // run addresses named by the program with no code there
    std::vector<uint32_t> jump_table_targets;  // entries of the jump tables the code uses
    // BIOS mode: the ROM image, its record and the map from run addresses to ROM addresses.
    std::vector<uint8_t> rom;
    PsxBiosImage image{};   // sha256 and image_id point into this map
    std::string sha256_hex;
    struct Relocation {
        uint32_t run_lo, run_hi, rom_lo;  // code at [run_lo, run_hi) is read from ROM at rom_lo
    };
    std::vector<Relocation> relocations;

    const Function* function_containing(uint32_t run) const;
    // Whether execution can run past the function's last instruction into the next address.
    static bool falls_off_end(const Function& fn);
    // Whether any path runs past it: falling off its end, or entering its last word, a delay slot.
    static bool runs_past_end(const Function& fn);
    const Function* function_entered_at(uint32_t run) const;  // the function with an entry at run
    // The address where the generator read the instruction at run (game code: run itself).
    uint32_t read_address(uint32_t run) const;
    // BIOS: the dispatch key of a run address; the KSEG1 ROM address that labels it.
    uint32_t bios_key(uint32_t run) const;
    uint32_t bios_label(uint32_t run) const;
};

struct MapOptions {
    Mode mode = Mode::Game;
    std::filesystem::path elf;
    std::filesystem::path rom;    // BIOS mode
    std::filesystem::path shell;  // BIOS mode, optional: a shell linked on its own, held in the ROM as bytes
};

// Reads the program and works out its map; false with one sentence in `error` for bad input.
bool program_map_build(const MapOptions& options, ProgramMap* out, std::string* error);
// Once the functions and their code flags are known: the delay slots, the resume labels and the
// stubs for code that runs past its function.
bool program_map_finish(ProgramMap* map, std::string* error);

// The identifier of the program's own BIOS image record.
inline constexpr const char* kBiosImageId = "OPENBIOS";

}  // namespace xlat
