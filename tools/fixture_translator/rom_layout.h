// BIOS mode: where a ROM keeps the code that runs elsewhere. The kernel is the code that runs in
// low RAM (below 64 KiB, where stores are tracked as code writes) and the shell the code that runs
// in RAM above it; both are copied there from the ROM. Their windows and ROM offsets fill the
// image record, so a ROM laid out differently from ours is described as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture/elf_file.h"
#include "tools/fixture_translator/program_map.h"

namespace xlat {

// A shell linked on its own and embedded in the ROM as bytes: finds its loadable image in the ROM
// (exactly once), adds its sections and symbols to the ROM's ELF and the relocation that maps its
// run addresses to the ROM, and gives its entry point.
bool rom_merge_shell(const std::filesystem::path& shell_elf, const std::vector<uint8_t>& rom, fixture::ElfFile* elf,
                     std::vector<ProgramMap::Relocation>* relocations, uint32_t* shell_entry, std::string* error);

// The kernel and shell fields of the image record from the code's run and ROM addresses (one
// relocation per code section). shell_entry 0: the shell's first instruction is its entry.
bool rom_fill_layout(const std::vector<ProgramMap::Relocation>& code, uint32_t shell_entry, PsxBiosImage* image,
                     std::string* error);

}  // namespace xlat
