// The root counters' state, and their registers as the memory bus reaches them.
#include "runtime/timers/timers.h"

#include "runtime/core/event_ring.h"

RootCounter timers[kTimerCount];
uint32_t timer_frac[kTimerCount];
uint64_t g_timer_irq_fired[kTimerCount];

namespace {

inline constexpr uint32_t kTimersBase = 0x1F801100;
inline constexpr uint32_t kBlockSize = 16;
inline constexpr uint32_t kRegCount = 0x0, kRegMode = 0x4, kRegTarget = 0x8;
inline constexpr uint32_t kRegOffsetMask = 0xF;
inline constexpr uint32_t kModeWritableMask = 0x3FF;
// A read of the mode register clears these two flags and no other mode bits.
inline constexpr uint32_t kModeReadClears = kTimerModeReachedTarget | kTimerModeReachedWrap;

// The counter an address belongs to, or -1.
int counter_of(uint32_t addr)
{
    if (addr < kTimersBase || addr >= kTimersBase + kBlockSize * kTimerCount)
        return -1;
    // Example: 0x1F801114 lies 0x14 past the base, so it is counter 1, and its low four bits (4)
    // pick the mode register.
    return int((addr - kTimersBase) / kBlockSize);
}

}  // namespace

uint32_t timers_read(uint32_t addr)
{
    const int n = counter_of(addr);
    if (n < 0)
        return 0;
    RootCounter& t = timers[n];
    switch (addr & kRegOffsetMask) {
    case kRegCount:
        return t.count;
    case kRegMode: {
        const uint32_t mode = t.mode;
        // The caller gets the flags as they stood, so a second read shows them clear unless the
        // counter reached its target or wrapped in between.
        t.mode &= ~kModeReadClears;
        return mode;
    }
    case kRegTarget:
        return t.target;
    default:
        return 0;
    }
}

void timers_write(uint32_t addr, uint32_t value)
{
    const int n = counter_of(addr);
    if (n < 0)
        return;
    RootCounter& t = timers[n];
    switch (addr & kRegOffsetMask) {
    case kRegCount:
        // The cycle fraction stays, so cycles already gathered still go towards the next count.
        t.count = uint16_t(value);
        break;
    case kRegMode:
        // The write drops both reached flags and sets the active-low request bit to idle. With the
        // toggle phase back at 0, the next event in toggle mode raises the interrupt.
        t.mode = (value & kModeWritableMask) | kTimerModeNoIrq;
        t.count = 0;
        timer_frac[n] = 0;
        t.toggle = 0;
        event_ring_record_aux(kEventNextDue, uint8_t(kEventDetailCounter0 + n), t.target);
        break;
    case kRegTarget:
        t.target = uint16_t(value);
        break;
    default:
        break;
    }
}
