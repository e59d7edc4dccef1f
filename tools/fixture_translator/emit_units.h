// The generated units: the code units that hold the functions and the dispatch unit that holds the
// tables (and, for the BIOS, the backend, image and kernel-body records and the registry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fixture_translator/emit_body.h"
#include "tools/fixture_translator/program_map.h"

namespace xlat {

struct UnitFile {
    std::string name;  // file name, e.g. "OpenBIOS_full.cpp"
    std::string text;
};

// The first line of every generated file, and the declarations block of a unit.
std::string banner(const std::string& what);
std::string declarations(const Declarations& decls);

// Game mode: `unit_count` code units "SZZZ_123.45_full_NN.cpp" (functions in address order, split
// evenly; a unit may be empty) and "SZZZ_123.45_dispatch.cpp".
bool emit_game_units(const ProgramMap& map, uint32_t unit_count, std::vector<UnitFile>* out, std::string* error);
// BIOS mode: "OpenBIOS_full.cpp" and "OpenBIOS_dispatch.cpp".
bool emit_bios_units(const ProgramMap& map, std::vector<UnitFile>* out, std::string* error);

}  // namespace xlat
