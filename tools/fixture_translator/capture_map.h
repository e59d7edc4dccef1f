// The overlay mode's input: a capture file ("corvane overlay capture v2", the JSON array the
// runtime writes) read into one program map per captured region. Each seed (an address the
// dispatcher entered) starts a function that runs to the next seed or the region's end; only the
// words the interpreter executed are code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixture_translator/program_map.h"

namespace xlat {

struct CaptureRegion {
    uint32_t load_addr = 0;       // KSEG0 form
    std::vector<uint8_t> bytes;   // the captured RAM from load_addr
    ProgramMap map;               // overlay mode; no functions when nothing in it was entered
    std::string unusable;         // why its code cannot be mapped (then map is empty); empty: usable
};

// False with one sentence in `error` when the file is unreadable or not a capture file. A region
// whose code cannot be mapped is kept with the reason, so the other regions still become shards.
bool capture_read(const std::filesystem::path& path, std::vector<CaptureRegion>* out, std::string* error);

}  // namespace xlat
