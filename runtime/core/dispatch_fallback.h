// The dispatch loop's fallback for code without a generated function: the interpreter above the
// core, which the machine's bring-up installs (interp_install_dispatch_fallback). Nonzero when it
// handled pc (cpu->pc then holds where execution continues); 0 when pc is not interpretable. Until
// it is installed nothing is: the loop treats every such address as unknown.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

using PsxDispatchFallback = int32_t (*)(CPUState* cpu, uint32_t pc, uint32_t expected_ret);
inline int32_t psx_dispatch_no_fallback(CPUState*, uint32_t, uint32_t) { return 0; }
inline PsxDispatchFallback g_psx_dispatch_fallback = psx_dispatch_no_fallback;
