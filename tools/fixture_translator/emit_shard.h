// Overlay mode's output: one shard per captured region, its source unit "R_C.cpp" (R the region's
// physical load address, C the CRC-32 of its bytes) and its manifest "R_C.ranges". The functions
// are the generated bodies of game code; a prelude gives them the runtime's operations through the
// service table the shard receives at overlay_init, and cycles are charged locally and committed
// by overlay_flush_cycles.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_translator/capture_map.h"
#include "tools/fixture_translator/emit_units.h"

namespace xlat {

// The shard source and manifest of a region; false with a sentence in `error` when its code holds
// something a shard cannot express, or nothing in it was entered.
bool emit_shard(const CaptureRegion& region, std::vector<UnitFile>* out, std::string* error);

}  // namespace xlat
