// The interpreter's side of the widescreen engine: the per-address flags of automatic screen-cull
// code and the backdrop preload at the game's backdrop scroll computation, each found by a scan of
// the RAM around the instruction and cached per address, code generation and word.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// The instruction at pc lies in code that compares with both a screen width and a height.
bool interp_ws_screen_cull_flag(uint32_t pc);
// The BLTZ at pc is such code's screen-edge test.
bool interp_ws_bltz_cull_flag(uint32_t pc);
// For ADDU, OR, ADDI and ADDIU while the engine preloads backdrop coordinates: true when the
// instruction is a backdrop site and was executed here (its destination written).
bool interp_ws_backdrop_preload(CPUState* cpu, uint32_t pc, uint32_t word);

// The instruction rows: each gives the value the instruction writes (or, for BLTZ, whether it
// branches), through the widescreen hooks where the instruction is a configured or recognised site.
uint32_t interp_ws_sub(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
uint32_t interp_ws_slt(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
uint32_t interp_ws_sltu(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt);
bool interp_ws_bltz(uint32_t pc, uint32_t rs);
uint32_t interp_ws_addi(uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_slti(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_sltiu(uint32_t pc, uint32_t word, uint32_t rs);
uint32_t interp_ws_lui(uint32_t pc, uint32_t word);
uint32_t interp_ws_lw(uint32_t pc, uint32_t value);
uint32_t interp_ws_sh(uint32_t pc, uint32_t value);
// ADDU, OR, ADDI and ADDIU: the instructions the backdrop preload may take over.
inline bool interp_ws_backdrop_kind(uint32_t word)
{
    const uint32_t op = word >> 26, fn = word & 63;
    return op == 0x08 || op == 0x09 || (op == 0 && (fn == 0x21 || fn == 0x25));
}

// The backdrop site scan over a window of words starting at guest address base: kind (0 none, 1 left,
// 2 right) and magnitude of the address asked.
void interp_ws_backdrop_scan(const uint32_t* words, int n, uint32_t base, uint32_t address, int16_t* kind,
                             int16_t* magnitude);
