// Counting: the clock sources and their dividers, target and wrap events, the interrupt in pulse
// and toggle mode, and the distance to the next interrupt; start-up attaches the registers and the
// events.
#include <algorithm>

#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/event_ring.h"
#include "runtime/timers/timers.h"
#include "runtime/timers/timers_internal.h"

namespace {

inline constexpr uint32_t timer_irq[kTimerCount] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};

// CPU cycles per count of the divided sources: the dot clock (counter 0), the horizontal blank
// (counter 1, NTSC and PAL alike) and the system clock / 8 (counter 2).
inline constexpr uint32_t kDotClockDivider = 5;
inline constexpr uint32_t kHblankDivider = 2146;
inline constexpr uint32_t kSysClock8Divider = 8;
inline constexpr uint32_t kFullTurn = 0x10000;
inline constexpr uint32_t kFirstIrqMaskBit = 4;

uint32_t divider(int n)
{
    const uint32_t mode = timers[n].mode;
    switch (n) {
    case 0:
        return (mode & kTimerModeSource0) ? kDotClockDivider : 1;
    case 1:
        return (mode & kTimerModeSource0) ? kHblankDivider : 1;
    default:
        return (mode & kTimerModeSource1) ? kSysClock8Divider : 1;
    }
}

uint32_t counts_to_wrap(const RootCounter& t) { return kFullTurn - t.count; }

// A counter whose count equals its target needs a full turn to reach it again.
uint32_t counts_to_target(const RootCounter& t)
{
    const uint32_t d = uint16_t(t.target - t.count);
    return d == 0 ? kFullTurn : d;
}

void timer_fire_irq(int n)
{
    RootCounter& t = timers[n];
    ++g_timer_irq_fired[n];
    if (t.mode & kTimerModeToggle) {
        // The interrupt comes at every second event, starting with the first after a mode write.
        t.toggle ^= 1;
        if (t.toggle == 1) {
            t.mode &= ~kTimerModeNoIrq;
            psx_irq_raise(timer_irq[n], uint32_t(n));
        } else {
            t.mode |= kTimerModeNoIrq;
        }
    } else {
        t.mode &= ~kTimerModeNoIrq;
        psx_irq_raise(timer_irq[n], uint32_t(n));
        t.mode |= kTimerModeNoIrq;
    }
    if (!(t.mode & kTimerModeRepeat))
        t.mode &= ~(kTimerModeIrqAtTarget | kTimerModeIrqAtWrap);
    event_ring_record_aux(kEventFired, uint8_t(kEventDetailCounter0 + n), t.count);
}

}  // namespace

void timer_advance_counts(int n, uint64_t k)
{
    RootCounter& t = timers[n];
    while (k != 0) {
        const uint32_t to_wrap = counts_to_wrap(t);
        const uint32_t to_target = counts_to_target(t);
        const uint32_t step = uint32_t(std::min<uint64_t>(k, std::min(to_target, to_wrap)));
        const uint32_t old = t.count;
        t.count = uint16_t(old + step);
        k -= step;
        // Both events can fall on one step (a target of 0 at the wrap); the target comes first.
        if (step == to_target) {
            t.mode |= kTimerModeReachedTarget;
            if (t.mode & kTimerModeIrqAtTarget)
                timer_fire_irq(n);
            if (t.mode & kTimerModeResetAtTarget)
                t.count = 0;
        }
        if (old + step == kFullTurn) {
            t.mode |= kTimerModeReachedWrap;
            if (t.mode & kTimerModeIrqAtWrap)
                timer_fire_irq(n);
        }
    }
}

void timers_init()
{
    memory_attach_timers({.read = timers_read, .write = timers_write});
    psx_attach_timers_events({.advance = timers_advance,
                              .cycles_to_irq = timers_cycles_to_irq,
                              .irq_distance_steady = timers_irq_distance_steady});
    for (int n = 0; n < kTimerCount; ++n) {
        timers[n] = RootCounter{};
        timer_frac[n] = 0;
    }
}

void timers_advance(uint32_t cycles)
{
    if (cycles == 0)
        return;
    for (int n = 0; n < kTimerCount; ++n) {
        const uint32_t div = divider(n);
        uint64_t counts = cycles;
        if (div > 1) {
            const uint64_t f = uint64_t(timer_frac[n]) + cycles;
            timer_frac[n] = uint32_t(f % div);
            counts = f / div;
        }
        RootCounter& t = timers[n];
        // Short of the target and the wrap a count only grows.
        if (counts < counts_to_target(t) && counts < counts_to_wrap(t))
            t.count = uint16_t(t.count + counts);
        else
            timer_advance_counts(n, counts);
    }
}

uint32_t timers_cycles_to_irq(uint32_t i_mask)
{
    uint32_t result = kPsxNoEvent;
    for (int n = 0; n < kTimerCount; ++n) {
        const RootCounter& t = timers[n];
        const bool at_target = t.mode & kTimerModeIrqAtTarget;
        const bool at_wrap = t.mode & kTimerModeIrqAtWrap;
        if (!(i_mask & (1u << (kFirstIrqMaskBit + n))) || !(at_target || at_wrap))
            continue;
        uint32_t counts = at_target ? counts_to_target(t) : counts_to_wrap(t);
        if (at_target && at_wrap)
            counts = std::min(counts_to_target(t), counts_to_wrap(t));
        const uint64_t cycles = uint64_t(counts) * divider(n);
        const uint64_t distance = timer_frac[n] >= cycles ? 0 : cycles - timer_frac[n];
        if (distance <= kPsxNoEvent)
            result = std::min(result, uint32_t(distance));
    }
    return result;
}

bool timers_irq_distance_steady()
{
    constexpr uint32_t kEvents = kTimerModeIrqAtTarget | kTimerModeIrqAtWrap | kTimerModeResetAtTarget;
    constexpr uint32_t kWrapAfterReset = kTimerModeIrqAtWrap | kTimerModeResetAtTarget;
    for (const RootCounter& t : timers)
        if ((t.mode & kEvents) == kWrapAfterReset)
            return false;
    return true;
}

void timers_get_debug(int counter, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired)
{
    if (counter < 0 || counter >= kTimerCount)
        return;
    if (count)
        *count = timers[counter].count;
    if (target)
        *target = timers[counter].target;
    if (mode)
        *mode = timers[counter].mode;
    if (fired)
        *fired = g_timer_irq_fired[counter];
}
