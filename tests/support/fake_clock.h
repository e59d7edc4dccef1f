// A host clock for tests, in microsecond ticks: sleeping moves it on by the time slept, and every
// counter read moves it on by a small step, so a spin ends. Nothing waits in real time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host_clock.h"

namespace corvane_test {

class FakeClock final : public platform::HostClock {
public:
    static constexpr uint64_t kFrequency = 1000000;
    static constexpr uint64_t kReadStep = 10;
    static constexpr uint64_t kTicksPerMs = kFrequency / 1000;

    uint64_t counter_frequency() override
    {
        ++frequency_queries;
        return frequency;
    }
    bool counter(uint64_t* ticks) override
    {
        if (!counter_ok)
            return false;
        now += read_step;
        ++reads;
        *ticks = now;
        return true;
    }
    uint64_t tick_ms() override { return tick; }
    void sleep_ms(uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += uint64_t(ms) * kTicksPerMs;
    }
    void advance_ms(uint64_t ms) { now += ms * kTicksPerMs; }

    uint64_t frequency = kFrequency;
    uint64_t read_step = kReadStep;
    bool counter_ok = true;
    uint64_t now = 1000000;
    uint64_t tick = 0;
    uint64_t reads = 0;
    int frequency_queries = 0;
    std::vector<uint32_t> sleeps;
};

}  // namespace corvane_test
