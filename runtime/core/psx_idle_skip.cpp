// The idle-loop skip: a loop that revisits the same branch target with the same cycle cost per turn,
// touches neither memory nor devices, and changes at most one register by -1 per turn is waiting for
// an interrupt. Once the pattern has held for a few turns, the turns up to the next enabled
// interrupt are charged at once (and the counting register is stepped as if they had run).

#include "runtime/core/psx_idle_skip.h"

#include <emmintrin.h>

#include <algorithm>

#include "platform/env_switch.h"
#include "runtime/core/device_events.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/session_hooks.h"

int32_t g_idle_skip_enabled = -1;
uint64_t g_idle_skip_cycles = 0;
uint64_t g_idle_skip_count = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

namespace {

inline constexpr uint32_t kMaxStreak = 1000000;
inline constexpr uint64_t kMaxQuantum = 0x8000;
// The pattern must have repeated more often than this before a skip.
inline constexpr uint32_t kStreakBeforeSkip = 3;
inline constexpr uint64_t kMaxSkip = 1200000;
inline constexpr int32_t kProgressNone = -1;

platform::EnvSwitch s_idle_skip_switch("PSX_IDLE_SKIP");

uint32_t s_idle_gpr[kPsxGprCount];
// Registers compared at once, and the movemask bits of one such group.
inline constexpr int kLanes = 4;
inline constexpr uint32_t kLaneMask = (1u << kLanes) - 1;
uint32_t s_idle_hi = 0, s_idle_lo = 0;

bool switch_on()
{
    if (g_idle_skip_enabled < 0)
        g_idle_skip_enabled = s_idle_skip_switch.text().starts_with('1') ? 1 : 0;
    return g_idle_skip_enabled != 0;
}

void take_snapshot(const CPUState* cpu)
{
    std::copy(cpu->gpr + 1, cpu->gpr + kPsxGprCount, s_idle_gpr + 1);
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
    s_idle_last_cycle = psx_cycle_count;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
    s_idle_have_snap = 1;
}

// Bit r set for every register 1 to 31 that differs from the last visit's, four lanes at a time.
uint32_t changed_registers(const uint32_t* gpr)
{
    static_assert(kPsxGprCount % kLanes == 0);
    uint32_t mask = 0;
    for (int r = 0; r < kPsxGprCount; r += kLanes) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gpr + r));
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_idle_gpr + r));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, kept)));
        mask |= (uint32_t(~same) & kLaneMask) << r;
    }
    return mask & ~1u;  // register 0 is not compared
}

// Cycles to the next interrupt that I_MASK lets through (the vblank always counts).
uint32_t cycles_to_enabled_irq()
{
    psx_devices_catch_up_deferred();
    uint32_t w = interrupts_cycles_to_vblank();
    const PsxDeviceEvents& e = g_psx_device_events;
    w = std::min(w, e.timers.cycles_to_irq(i_mask));
    w = std::min(w, e.cdrom.cycles_to_irq(i_mask));
    w = std::min(w, e.dma.cycles_to_deliverable_irq(i_mask));
    w = std::min(w, e.sio.cycles_to_irq(i_mask));
    return w == 0 ? 1 : w;
}

// The cycles to skip now (0 = none), stepping the counting register as if the turns had run.
uint64_t plan_skip(CPUState* cpu)
{
    const uint64_t v = s_idle_quantum;
    const uint64_t w = cycles_to_enabled_irq();
    if (v >= w)
        return 0;
    const uint64_t n = (w + v - 1) / v;
    if (s_idle_progress_reg <= 0) {
        const uint64_t skip = v * n;
        return skip > kMaxSkip ? 0 : skip;
    }
    const uint32_t c = cpu->gpr[s_idle_progress_reg];
    if (c < 2)
        return 0;
    const uint64_t m = std::min<uint64_t>(n, c - 1);
    const uint64_t skip = v * m;
    if (m == 0 || skip > kMaxSkip)
        return 0;
    cpu->gpr[s_idle_progress_reg] = uint32_t(c - m);
    return skip;
}

}  // namespace

int psx_idle_skip_is_enabled()
{
    if (psx_netplay_active() || psx_selfcheck_enabled())
        return 0;
    return switch_on() ? 1 : 0;
}

int32_t psx_idle_skip_setting() { return g_idle_skip_enabled; }
void psx_idle_skip_set(int32_t enabled) { g_idle_skip_enabled = enabled; }

int psx_idle_skip_force_off()
{
    if (g_idle_skip_enabled <= 0)
        return 0;
    g_idle_skip_enabled = 0;
    return 1;
}

PsxIdleSkipDiag psx_idle_skip_diag() { return {g_idle_skip_count, g_idle_skip_cycles, g_idle_skip_last_pc}; }

uint32_t psx_idle_note_check(CPUState* cpu, uint32_t pc)
{
    if (psx_netplay_active() || psx_selfcheck_enabled() || !switch_on())
        return 0;
    return psx_idle_note_watch(cpu, pc);
}

uint32_t psx_idle_note_visit(CPUState* cpu, uint32_t pc)
{
    if (s_idle_have_snap == 0) {
        take_snapshot(cpu);
        psx_idle_clear_pattern();
        return 0;
    }

    const uint32_t moved = changed_registers(cpu->gpr);
    const int changed = std::min(__builtin_popcount(moved), 2);
    const int32_t reg = moved == 0 ? kProgressNone : int32_t(__builtin_ctz(moved));
    const uint64_t q = psx_cycle_count - s_idle_last_cycle;
    const bool broken = cpu->hi != s_idle_hi || cpu->lo != s_idle_lo || changed >= 2 ||
                        (changed == 1 && cpu->gpr[reg] != s_idle_gpr[reg] - 1) || q == 0 || q > kMaxQuantum;
    if (broken) {
        take_snapshot(cpu);
        psx_idle_clear_pattern();
        return 0;
    }

    const int32_t delta = changed == 1 ? -1 : 0;
    if (uint32_t(q) == s_idle_quantum && reg == s_idle_progress_reg && delta == s_idle_progress_delta) {
        s_idle_streak = std::min(s_idle_streak + 1, kMaxStreak);
    } else {
        s_idle_quantum = uint32_t(q);
        s_idle_progress_reg = reg;
        s_idle_progress_delta = delta;
        s_idle_streak = 1;
    }
    take_snapshot(cpu);
    if (s_idle_streak <= kStreakBeforeSkip)
        return 0;

    const uint64_t skip = plan_skip(cpu);
    if (skip == 0)
        return 0;
    g_idle_skip_cycles += skip;
    ++g_idle_skip_count;
    g_idle_skip_last_pc = pc;
    g_idle_skip_last_quantum = s_idle_quantum;
    psx_advance_cycles(uint32_t(skip));
    s_idle_streak = 0;
    take_snapshot(cpu);
    return uint32_t(skip);
}
