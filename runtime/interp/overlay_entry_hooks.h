// Where the interpreter hands guest code to the overlay code cache above it: native dispatch of an
// address, a native call, whether an address is a candidate, whether the cache is on, and the
// fingerprint log of register
// states around calls (PSX_OVERLAY_FP_LOG). The cache installs the hooks when it sets up its
// tables; until then they answer as a cache with nothing loaded: nothing runs natively, no address
// is a candidate and nothing is logged.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

inline constexpr int kOverlayFpRegs = 34;  // r0..r31, HI, LO

struct InterpOverlayHooks {
    int (*dispatch)(CPUState* cpu, uint32_t pc);  // 1 when the code at pc ran (continue at cpu->pc)
    int (*call_native)(CPUState* cpu, uint32_t target);
    int (*is_candidate)(uint32_t phys);
    int (*active)();
    int (*fp_enabled)();
    void (*regs_snap)(uint32_t* snapshot, const CPUState* cpu);  // kOverlayFpRegs words
    void (*fp_log)(uint32_t pc, const uint32_t* input_snapshot, const CPUState* cpu, int native);
};
extern InterpOverlayHooks g_interp_overlay_hooks;
void interp_overlay_hooks_install(const InterpOverlayHooks& hooks);
