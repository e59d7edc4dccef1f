// A guest instruction word as the interpreter meets it: read straight from RAM, told apart from the
// words that mark RAM as holding no code, tested as decodable; and what one instruction's step
// reports. The step itself is interp_step.h, with the software load delay in interp_load_delay.h.
#pragma once

#include <cstdint>

#include "runtime/core/memory.h"

// Result of one step: execution goes on at *next_out (0), or the instruction transferred control
// or stopped and cpu->pc holds where to continue, 0 to leave the interpreter (1).
inline constexpr int kExecSequential = 0;
inline constexpr int kExecTransfer = 1;

// The instruction word at a physical RAM address, read straight from RAM.
inline uint32_t fetch_word(uint32_t phys) { return memory_ram_load_word(phys & kPsxRamOffsetMask & ~3u); }

int dirty_ram_word_looks_decodable(uint32_t word);

// Words that mark RAM as holding no code.
inline constexpr uint32_t kInterpFillWord = 0xFFFFFFFF;
inline constexpr uint32_t kInterpFillWordAlt = 0xFFFFFFFD;
inline bool interp_word_is_fill(uint32_t word) { return word == kInterpFillWord || word == kInterpFillWordAlt; }
