// PGXP: precise (16.16, unclamped) screen positions kept beside every guest word that can carry a
// projected vertex - RAM, scratchpad, the general registers with HI/LO, and the GTE data registers.
// The GTE fills the shadows, the guest's word moves carry them along, and the GPU asks for the shadow
// of each vertex it draws. A shadow remembers the raw word it describes and the generation it was
// written in, so a changed word or an old generation is never used.
#pragma once

#include <cstdint>

#include "runtime/gte/pgxp_types.h"

struct CPUState;

// Non-zero while the hooks do work: tracking enabled and not suppressed.
extern int g_pgxp_active;

void pgxp_set_enabled(int on);
int pgxp_enabled();
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance();
void pgxp_invalidate_all();
void pgxp_suppress_begin();
void pgxp_suppress_end();
void pgxp_get_stats(uint64_t* out);  // kPgxpStatCount counters
void gte_precision_tracking_set(int on);

// GTE side.
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz3, uint32_t sxy2);
void pgxp_gte_reg_written(int reg, uint32_t raw);
int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
void gte_precision_store_word(uint32_t address, uint32_t reg);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
void gte_precision_invalidate_word();

// GPU side. The vertex query answers 2 for a memory shadow, 1 for the geometry-correction table and
// 0 (with the integer coordinates in 16.16) when nothing precise fits.
int gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int sx, int sy, int32_t* x, int32_t* y,
                            uint16_t* z);

// Interpreter (and overlay code) hooks, in the order of the overlay hook table.
void psx_pgxp_load(CPUState* cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* cpu, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t instruction, uint32_t hi, uint32_t lo);
void psx_pgxp_cop2(CPUState* cpu, uint32_t instruction, uint32_t value, uint32_t address);

// Test and diagnostic hooks over the GTE shadows of SXY0..SXYP (index 0..3).
void pgxp_test_seed_gte_sxy(int index, uint32_t raw, int32_t x, int32_t y, uint16_t z, int current);
void pgxp_test_get_gte_sxy(int index, uint32_t* raw, int32_t* x, int32_t* y, uint16_t* z, int* valid);
uint32_t pgxp_test_generation();
void pgxp_test_set_generation(uint32_t gen);
uint32_t pgxp_test_suppress_depth();
int pgxp_test_active();
