// The dispatch loop: turns the next guest PC that a generated function leaves in CPUState into the
// call of the function that holds it, and runs nested guest calls until an expected return address
// comes back.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// Loop state.
extern int32_t g_psx_dispatch_depth;  // active psx_dispatch_impl frames
extern int32_t g_psx_call_bail;       // a bail-out of nested guest calls is propagating
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_anomaly;  // a bail found propagating when an exception was delivered
extern uint64_t g_dispatch_static_hits;

// For the diagnostics above the runtime: the active loop frames and the BIOS function being run
// (g_debug_current_func_addr). Each boot starts both again from 0.
int32_t psx_dispatch_depth();
uint32_t psx_dispatch_current_func();
void psx_dispatch_reset_for_boot();

// Enter guest code through the active BIOS backend; nothing happens while none is active.
void psx_dispatch(CPUState* cpu, uint32_t pc);
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address);

// The loop itself; expected = 0 runs until a function leaves pc 0.
void psx_dispatch_impl(CPUState* cpu, uint32_t target, uint32_t expected);

// The three BIOS call vectors.
inline constexpr uint32_t kPsxVectorA0 = 0xA0, kPsxVectorB0 = 0xB0, kPsxVectorC0 = 0xC0;

// The BIOS dispatch table's key for a target: RAM mirrors fold to the RAM offset, the shell window
// to the shell's ROM copy, the kernel's ROM image to its RAM address.
uint32_t psx_dispatch_key(uint32_t target);
