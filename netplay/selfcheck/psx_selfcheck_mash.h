// The self-check's button mashing as the host frame loop asks for it.
#pragma once

#include <cstdint>

// While mashing is on and no load is armed or replaying (idle, armed for a snapshot, recording),
// replaces the sampled buttons with the mashing word and returns 1; otherwise leaves them and
// returns 0.
int psx_selfcheck_mash_override(uint16_t* buttons);
