// The root counters' snapshot: the five state arrays, and their fixed 48-byte section.
#include "platform/byte_io.h"
#include "runtime/timers/timers.h"

// The fraction is part of the state: with a divider of 2146, up to 2145 cycles can be waiting for
// the next count. The fired counts are left out.
void timers_get_snapshot(uint16_t counts[kTimerCount], uint32_t modes[kTimerCount], uint16_t targets[kTimerCount],
                         uint32_t toggles[kTimerCount], uint32_t fractions[kTimerCount])
{
    for (int n = 0; n < kTimerCount; ++n) {
        counts[n] = timers[n].count;
        modes[n] = timers[n].mode;
        targets[n] = timers[n].target;
        toggles[n] = timers[n].toggle;
        fractions[n] = timer_frac[n];
    }
}

// Stores the values as given, without the side effects of a register write: a mode set here
// neither zeroes the count, fraction and toggle phase nor records an event.
void timers_set_snapshot(const uint16_t counts[kTimerCount], const uint32_t modes[kTimerCount],
                         const uint16_t targets[kTimerCount], const uint32_t toggles[kTimerCount],
                         const uint32_t fractions[kTimerCount])
{
    for (int n = 0; n < kTimerCount; ++n) {
        timers[n].count = counts[n];
        timers[n].mode = modes[n];
        timers[n].target = targets[n];
        timers[n].toggle = toggles[n];
        timer_frac[n] = fractions[n];
    }
}

// The byte offsets are counts 0, modes 6, targets 18, toggles 24 and fractions 36, ending at 48.
// The caller's buffer must hold all 48 bytes.
void timers_section_save(uint8_t out[kTimersSectionSize])
{
    uint16_t counts[kTimerCount], targets[kTimerCount];
    uint32_t modes[kTimerCount], toggles[kTimerCount], fractions[kTimerCount];
    timers_get_snapshot(counts, modes, targets, toggles, fractions);
    uint8_t* p = out;
    for (uint16_t v : counts)
        platform::le_put_u16(p, v), p += 2;
    for (uint32_t v : modes)
        platform::le_put_u32(p, v), p += 4;
    for (uint16_t v : targets)
        platform::le_put_u16(p, v), p += 2;
    for (uint32_t v : toggles)
        platform::le_put_u32(p, v), p += 4;
    for (uint32_t v : fractions)
        platform::le_put_u32(p, v), p += 4;
}

bool timers_section_load(const uint8_t* in, size_t size)
{
    // Checked before the first byte is read, so a refused section leaves the running counters as
    // they were.
    if (in == nullptr || size != kTimersSectionSize)
        return false;
    uint16_t counts[kTimerCount], targets[kTimerCount];
    uint32_t modes[kTimerCount], toggles[kTimerCount], fractions[kTimerCount];
    const uint8_t* p = in;
    // The loops must keep the order and widths of timers_section_save, because the section holds
    // no tags to tell the arrays apart.
    for (uint16_t& v : counts)
        v = platform::le_get_u16(p), p += 2;
    for (uint32_t& v : modes)
        v = platform::le_get_u32(p), p += 4;
    for (uint16_t& v : targets)
        v = platform::le_get_u16(p), p += 2;
    for (uint32_t& v : toggles)
        v = platform::le_get_u32(p), p += 4;
    for (uint32_t& v : fractions)
        v = platform::le_get_u32(p), p += 4;
    timers_set_snapshot(counts, modes, targets, toggles, fractions);
    return true;
}
