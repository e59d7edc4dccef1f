// Internals of cycle accounting shared by its source files.
#pragma once

#include <cstdint>

// Forgets the watched idle loop; the next visit starts again (after a state restore).
void psx_idle_skip_forget(uint64_t now);
