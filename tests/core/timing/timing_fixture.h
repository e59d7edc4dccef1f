// Shared set-up of the timing tests: the cycle count, the root counters, the GPU, the SPU and the
// interrupt controller from their start-up state, one CPUState wired to the bus, and a serial port
// whose timing the test drives (fake_sio_timing.cpp attaches it in place of the SIO's own).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/spu/spu.h"
#include "runtime/timers/timers.h"

namespace timing_test {

struct FakeSio {
    std::vector<uint32_t> advances;  // every sio_advance step, in order
    uint32_t seq = 0;
    int protocol_active = 0;
};
FakeSio& fake_sio();
// Clears the fake and attaches it to device servicing.
void attach_fake_sio();

inline constexpr uint32_t kTimerBase = 0x1F801100;
inline constexpr uint32_t kTimerStride = 16;
inline uint32_t timer_reg(int counter, uint32_t offset) { return kTimerBase + kTimerStride * uint32_t(counter) + offset; }

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        psx_cycles_resync_after_restore(nullptr);
        interp_resync_after_restore();
        psx_set_event_step_conservative(0);
        timers_init();
        gpu_init();
        spu_init();
        attach_fake_sio();
        interrupts_init();
        psx_set_midframe_audio_pump(nullptr);
        psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                            psx_write_byte);
        psx_irq_set_cause_ptr(&cpu_.cop0[kPsxCop0Cause]);
        // Fetch costs stay out of the charges under test unless a test switches the cache on.
        g_psx_icache_active = 0;
        g_psx_load_delay = 1;
    }

    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }

    // Sets up counter n through its registers.
    static void program_timer(int n, uint32_t mode, uint16_t target)
    {
        timers_write(timer_reg(n, 4), mode);
        timers_write(timer_reg(n, 8), target);
    }

    CPUState cpu_{};
};

}  // namespace timing_test
