// Which words of the program are instructions. The ELF bounds each function (its symbol's size, or
// up to the next function or the end of its section); inside those bounds only the words that
// control flow reaches are code: from the function symbols, along fall-through, branches, jumps
// and return points, and through the jump tables the code indexes. Everything else (text and
// notes after a jump, literal pools, padding) is data and is never decoded as an instruction.
#pragma once

#include <string>

#include "tools/fixture/elf_file.h"
#include "tools/fixture_translator/program_map.h"

namespace xlat {

// Fills each function's code flags and the map's jump-table targets; in game mode, keeps only the
// extra entry points that lie in code; trims each function to end after its last instruction.
void discover_code(const fixture::ElfFile& elf, ProgramMap* map);

}  // namespace xlat
