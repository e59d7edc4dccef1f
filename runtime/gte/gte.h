// The GTE (coprocessor 2) as generated code, the interpreter and overlay code reach it: four
// register moves and the command entry, all over the GTE words of CPUState, which always hold the
// canonical form an MFC2/CFC2 returns.
#pragma once

#include <cstdint>

struct CPUState;

// MFC2 (and SWC2): the value of data register reg (low 8 bits used; 32..255 read 0).
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
// MTC2 (and LWC2): numbers 32 and above are ignored.
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
// CFC2: numbers above 31 read 0.
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
// CTC2: numbers above 31 are ignored.
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
// Runs one command word, writes every register back and sets the GTE ready cycle. A word that
// names none of the 22 commands halts the program.
void gte_execute(CPUState* cpu, uint32_t word);
// After a state load: canonical backing, then a new precision timeline.
void gte_canonicalize_cpu_state(CPUState* cpu);
// The canonical form alone (what every register write runs first).
void gte_cpu_canonicalize_backing(CPUState* cpu);
