// Shared by the vsync-query shortcut's files.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"

// The device registers the shortcut's polling loops read.
inline constexpr uint32_t kGpustatAddress = 0x1F801814;
inline constexpr uint32_t kTimer1CountAddress = 0x1F801110;

// The routine and the guest variables it reads (0 = not set).
struct VsyncQueryConfig {
    uint32_t func;
    uint32_t counter;
    uint32_t gpustat_ptr;
    uint32_t timer1_ptr;
    uint32_t timer1_cache;
};

// Runs the routine's negative-argument path as its generated code does and leaves pc at r31.
void vsync_query_run_routine(CPUState* cpu, const VsyncQueryConfig& cfg);
