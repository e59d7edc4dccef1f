// The three 16-bit root counters (0x1F801100 + 16n), with their interrupts (sources 4, 5 and 6).
// Device servicing advances them in bulk by the CPU cycles that elapsed, and they tell it how many
// cycles remain until their next interrupt, so no per-cycle work is needed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kTimerCount = 3;

// Mode register bits.
inline constexpr uint32_t kTimerModeSyncMask = 0x7;           // stored and read back, no effect
inline constexpr uint32_t kTimerModeResetAtTarget = 1u << 3;
inline constexpr uint32_t kTimerModeIrqAtTarget = 1u << 4;
inline constexpr uint32_t kTimerModeIrqAtWrap = 1u << 5;
inline constexpr uint32_t kTimerModeRepeat = 1u << 6;
inline constexpr uint32_t kTimerModeToggle = 1u << 7;
inline constexpr uint32_t kTimerModeSource0 = 1u << 8;        // clock source bits 8-9
inline constexpr uint32_t kTimerModeSource1 = 1u << 9;
inline constexpr uint32_t kTimerModeNoIrq = 1u << 10;         // interrupt request, active low
inline constexpr uint32_t kTimerModeReachedTarget = 1u << 11;
inline constexpr uint32_t kTimerModeReachedWrap = 1u << 12;

struct RootCounter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;  // phase of toggle mode, 0 or 1
};

extern RootCounter timers[kTimerCount];
extern uint32_t timer_frac[kTimerCount];        // CPU cycles not yet turned into counts
extern uint64_t g_timer_irq_fired[kTimerCount]; // interrupt events (diagnostic)

// Zeroes the counters and fractions (not the fired counts), and attaches the counters' registers to
// the bus and their events to device servicing.
void timers_init();

// The registers: offset 0 count, 4 mode, 8 target; anything else reads 0 and ignores writes.
uint32_t timers_read(uint32_t addr);
void timers_write(uint32_t addr, uint32_t value);

void timers_advance(uint32_t cycles);
// CPU cycles until the next interrupt of a counter whose I_MASK bit (4 + n) is set in i_mask;
// 0xFFFFFFFF when none.
uint32_t timers_cycles_to_irq(uint32_t i_mask);
// Whether the answer of timers_cycles_to_irq for every source falls by exactly the cycles of an
// advance shorter than it: false while a counter that interrupts only at the wrap is reset at its
// target, which lengthens its wrap distance in between.
bool timers_irq_distance_steady();

// The complete state, copied out or in.
void timers_get_snapshot(uint16_t counts[kTimerCount], uint32_t modes[kTimerCount], uint16_t targets[kTimerCount],
                         uint32_t toggles[kTimerCount], uint32_t fractions[kTimerCount]);
void timers_set_snapshot(const uint16_t counts[kTimerCount], const uint32_t modes[kTimerCount],
                         const uint16_t targets[kTimerCount], const uint32_t toggles[kTimerCount],
                         const uint32_t fractions[kTimerCount]);

// The snapshot section: three u16 counts, three u32 modes, three u16 targets, three u32 toggles and
// three u32 fractions, little-endian.
inline constexpr size_t kTimersSectionSize = 48;
void timers_section_save(uint8_t out[kTimersSectionSize]);
// Restores a section; false (and nothing changed) when size is not the section's size.
bool timers_section_load(const uint8_t* in, size_t size);

// Fills each non-null out-pointer for counters 0 to 2; other counters do nothing.
void timers_get_debug(int counter, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired);
