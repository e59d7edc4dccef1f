// The guest CPU record that every generated function receives, and the process-wide words of the
// contract between generated code and the runtime. The field order is part of that contract: code
// generated elsewhere and run-time compiled overlay code address the fields by offset, so the
// layout is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of general, COP0 and GTE registers, and the load-delay sink entry that stands for
// "no register".
inline constexpr int kPsxGprCount = 32;
inline constexpr int kPsxCop0Count = 32;
inline constexpr int kPsxGteRegCount = 32;
inline constexpr uint8_t kPsxLdNoRegister = 32;
// The GTE's leading-count result and its value for the zero LZCS of a reset GTE: the reset backing
// holds it, as the backing does after every register write and every snapshot load.
inline constexpr int kPsxGteLzcr = 31;
inline constexpr uint32_t kPsxGteLzcrOfZero = 32;

// General registers the runtime names.
inline constexpr int kPsxRegV0 = 2;
inline constexpr int kPsxRegA0 = 4;
inline constexpr int kPsxRegA1 = 5;
inline constexpr int kPsxRegA2 = 6;
inline constexpr int kPsxRegA3 = 7;
inline constexpr int kPsxRegT0 = 8;
inline constexpr int kPsxRegT1 = 9;
inline constexpr int kPsxRegS0 = 16;
inline constexpr int kPsxRegS3 = 19;
inline constexpr int kPsxRegT9 = 25;
inline constexpr int kPsxRegSp = 29;
inline constexpr int kPsxRegRa = 31;

// COP0 registers by number.
inline constexpr int kPsxCop0BadVAddr = 8;
inline constexpr int kPsxCop0Sr = 12;
inline constexpr int kPsxCop0Cause = 13;
inline constexpr int kPsxCop0Epc = 14;

// Guest addresses compare by their physical form; KUSEG, KSEG0 and KSEG1 views coincide.
inline constexpr uint32_t kPsxPhysMask = 0x1FFFFFFF;
inline constexpr uint32_t psx_phys(uint32_t address) { return address & kPsxPhysMask; }
inline constexpr bool psx_same_phys(uint32_t a, uint32_t b) { return psx_phys(a ^ b) == 0; }

struct CPUState {
    uint32_t gpr[kPsxGprCount];
    uint32_t pc;
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[kPsxCop0Count];
    uint32_t gte_data[kPsxGteRegCount];
    uint32_t gte_ctrl[kPsxGteRegCount];
    uint32_t (*read_word)(uint32_t address);
    void (*write_word)(uint32_t address, uint32_t value);
    uint32_t (*read_half)(uint32_t address);
    void (*write_half)(uint32_t address, uint32_t value);
    uint32_t (*read_byte)(uint32_t address);
    void (*write_byte)(uint32_t address, uint32_t value);
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t ld_countdown[kPsxGprCount + 1];
    uint8_t ld_slot;
    uint8_t ld_last_target;
    uint8_t ld_pending_target;
    int32_t ld_pending_delay;
};

// The layout generated code is compiled against (x86-64: 8-byte pointers).
static_assert(sizeof(void*) == 8, "the CPUState layout assumes 64-bit host pointers");
static_assert(offsetof(CPUState, gpr) == 0);
static_assert(offsetof(CPUState, pc) == 128);
static_assert(offsetof(CPUState, hi) == 132);
static_assert(offsetof(CPUState, lo) == 136);
static_assert(offsetof(CPUState, cop0) == 140);
static_assert(offsetof(CPUState, gte_data) == 268);
static_assert(offsetof(CPUState, gte_ctrl) == 396);
static_assert(offsetof(CPUState, read_word) == 528);
static_assert(offsetof(CPUState, write_word) == 536);
static_assert(offsetof(CPUState, read_half) == 544);
static_assert(offsetof(CPUState, write_half) == 552);
static_assert(offsetof(CPUState, read_byte) == 560);
static_assert(offsetof(CPUState, write_byte) == 568);
static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576);
static_assert(offsetof(CPUState, gte_ready_cycle) == 584);
static_assert(offsetof(CPUState, ld_countdown) == 592);
static_assert(offsetof(CPUState, ld_slot) == 625);
static_assert(offsetof(CPUState, ld_last_target) == 626);
static_assert(offsetof(CPUState, ld_pending_target) == 627);
static_assert(offsetof(CPUState, ld_pending_delay) == 628);
static_assert(sizeof(CPUState) == 632);

// A generated function and an alias body (which also receives the entry PC).
using PsxGeneratedFn = void (*)(CPUState* cpu);
using PsxAliasBodyFn = void (*)(CPUState* cpu, uint32_t entry_pc);

// Process-wide words of the contract. g_psx_last_fn_entry, g_debug_last_store_pc and
// g_debug_current_func_addr belong to the debug module (the dispatch loop sets the last);
// g_psx_cps_mode is set by the start-up constructors of the dispatch units.
extern uint32_t g_psx_last_fn_entry;        // guest PC of the last generated function entered
extern uint32_t g_debug_last_store_pc;      // guest PC of the last generated store, set before the write
extern uint32_t g_debug_current_func_addr;  // lookup key of the BIOS function being run
extern int32_t g_psx_cps_mode;              // nonzero: the translated code is in continuation form

// Puts a CPU record into its start-up state: all zero, no pending load, and the six bus operations
// stored (the shell passes psx_read_word ... psx_write_byte).
inline void psx_cpu_state_reset(CPUState* cpu, uint32_t (*read_word)(uint32_t), void (*write_word)(uint32_t, uint32_t),
                                uint32_t (*read_half)(uint32_t), void (*write_half)(uint32_t, uint32_t),
                                uint32_t (*read_byte)(uint32_t), void (*write_byte)(uint32_t, uint32_t))
{
    *cpu = CPUState{};
    cpu->ld_pending_target = kPsxLdNoRegister;
    cpu->gte_data[kPsxGteLzcr] = kPsxGteLzcrOfZero;
    cpu->read_word = read_word;
    cpu->write_word = write_word;
    cpu->read_half = read_half;
    cpu->write_half = write_half;
    cpu->read_byte = read_byte;
    cpu->write_byte = write_byte;
}
