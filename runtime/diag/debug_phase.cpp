// The phase sampler: a thread that looks every millisecond at where the emulation thread stands and
// counts it per second (64 one-second slots) and in two hot-address tables. It reads the marker and
// the addresses without locks; the counts are statistical.
#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/core/cpu_state.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/diag/debug_phase.h"
#include "runtime/core/exec_phase.h"

namespace {

inline constexpr uint32_t kHotHash = 0x9E3779B1;
inline constexpr int kHotProbe = 16;
inline constexpr int kPhaseNative = 2;

std::atomic<bool> s_sampler_started{false};


template <typename T>
T relaxed(const T& v)
{
    return std::atomic_ref<const T>(v).load(std::memory_order_relaxed);
}

void hot_count(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address)
{
    uint32_t slot = ((address >> 2) * kHotHash) % kPhaseHotSlots;
    for (int i = 0; i < kHotProbe; ++i, slot = (slot + 1) % kPhaseHotSlots) {
        if (addrs[slot] == address) {
            ++counts[slot];
            return;
        }
        if (counts[slot] == 0) {
            addrs[slot] = address;
            counts[slot] = 1;
            return;
        }
    }
    ++*drops;
}

}  // namespace

PhaseSampler g_phase;

// The thread runs until the process ends, through its exit, so it reads the monotonic clock
// directly and no object that static destruction could take away.
uint64_t dbg_phase_now_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void dbg_phase_sample_once(PhaseSampler& p, uint64_t now_ms, int phase, uint32_t fn_entry, bool in_exception)
{
    const uint64_t sec = now_ms / 1000;
    const int slot = int(sec % kPhaseSlots);
    PhaseSlot& s = p.slots[slot];
    if (s.sec != sec) {
        s = {};
        s.sec = sec;
    }
    ++s.total;
    ++p.samples_all;
    switch (phase) {
    case kExecPhaseInterpreting:
        ++s.interp;
        ++p.interp_all;
        break;
    case kPhaseNative:
        ++s.native;
        ++p.native_total;
        break;
    case kExecPhaseCompiledFromInterp:
        ++s.stat;
        ++p.static_total;
        if (fn_entry != 0)
            hot_count(p.static_addr, p.static_cnt, &p.static_drops, fn_entry);
        break;
    case kExecPhaseGp0Write:
        ++s.gpu;
        break;
    default:
        break;
    }
    if (in_exception)
        ++s.exc;
}

void dbg_phase_sampler_start()
{
    if (s_sampler_started.exchange(true))
        return;
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            dbg_phase_sample_once(g_phase, dbg_phase_now_ms(), relaxed(g_exec_phase), relaxed(g_psx_last_fn_entry),
                                  psx_get_in_exception() != 0);
        }
    }).detach();
}
