// The interrupt controller's CPU side (the IP2 mirror of I_STAT AND I_MASK in CAUSE) and the
// interrupt checks that generated code and the dispatch loop call.
//
// Delivery of interrupts to the guest handler is not built yet: the checks find nothing to deliver
// and no exception delivery is ever in progress. The words shared with the unknown dispatch and the
// interpreter are defined here.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Interrupt sources are I_STAT bit numbers (0 vblank ... 10 pio).
void psx_irq_raise(uint32_t source, uint32_t detail);
void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2();

// The checks: at the guest PC that runs next, at the dispatch loop, and at a game dispatch entry.
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
void psx_rfe_escape_check(CPUState* cpu);
void psx_rfe_mark_escape();
void psx_restore_state_escape();

// Nonzero while a guest exception is being delivered.
int32_t psx_get_in_exception();
// Leaves the handler being delivered by its unwind; never returns.
[[noreturn]] void psx_exception_longjmp();

extern uint32_t g_pc0_reason;            // last reason the PC became 0
extern uint64_t g_sentinel_reach_traps;  // exception sentinel reached outside an exception
extern uint32_t g_sentinel_reach_async;  // async resume PC seen at the sentinel
extern uint32_t g_async_rfe_resume_pc;   // pending asynchronous resume PC, 0 = none
extern uint64_t g_async_rfe_fire_count;
