/*
 * Charges guest cycles for instruction fetches that miss a tag table, without holding any
 * instruction words. A fetch whose tag does not match ends the running load overlap, then pays
 * either a flat uncached cost or a line fill that rewrites four tags. The shadow functions share
 * one state, going from idle to recording to replaying and back, and swap whole tag tables so a
 * replay sees the tags its recording began with.
 */
#include "runtime/core/psx_icache.h"

#include <algorithm>

#include "platform/env_switch.h"
#include "runtime/core/psx_cycles.h"

uint32_t g_psx_icache_tv[kPsxIcacheWords];
int32_t g_psx_icache_active = -1;

namespace {

inline constexpr uint32_t kTagInvalid = 1u << 1;
inline constexpr uint32_t kTagReset = 1;
inline constexpr uint32_t kLineWords = 4;
inline constexpr uint32_t kLineByteMask = 0xF;
// KSEG1 and above are fetched uncached.
inline constexpr uint32_t kCachedEnd = 0x9FFFFFFF;
inline constexpr uint32_t kUncachedFetchCycles = 4;
// A miss fills the line from the missed word to its end: 7 cycles minus the word's position.
inline constexpr uint32_t kLineFillCycles = 7;

enum ShadowState : int32_t { SHADOW_IDLE = 0, SHADOW_RECORDING = 1, SHADOW_REPLAYING = 2 };

platform::EnvSwitch s_icache_switch("PSX_ICACHE");

int32_t s_icache_shadow_state = SHADOW_IDLE;
uint32_t s_icache_shadow_entry[kPsxIcacheWords];
uint32_t s_icache_shadow_live[kPsxIcacheWords];

int32_t icache_decision() { return s_icache_switch.on(true) ? 1 : 0; }

void copy_tags(const uint32_t* from, uint32_t* to) { std::copy(from, from + kPsxIcacheWords, to); }

}  // namespace

const uint32_t* psx_icache_tags() { return g_psx_icache_tv; }

void psx_icache_reset()
{
    g_psx_icache_active = icache_decision();
    // The reset tag is 1, which no word-aligned pc equals, so every first fetch misses.
    std::fill(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv), kTagReset);
}

void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc)
{
    // During a replay outside the shadow, fetches neither charge cycles nor change tags.
    if (g_ls_replay_active != 0 && s_icache_shadow_state != SHADOW_REPLAYING)
        return;
    if (g_psx_icache_active < 0)
        g_psx_icache_active = icache_decision();
    if (g_psx_icache_active == 0)
        return;
    const uint32_t index = (pc >> 2) & kPsxIcacheIndexMask;
    // Tested again because the inline fetch also comes here on a hit when the cache is not plain.
    if (g_psx_icache_tv[index] == pc)
        return;
    // A miss ends a pending load's overlap.
    cpu->ld_countdown[cpu->ld_slot] = 0;
    cpu->ld_slot = 0;
    if (pc > kCachedEnd) {
        psx_advance_cycles(kUncachedFetchCycles);
        return;
    }
    const uint32_t w = index & (kLineWords - 1);
    const uint32_t first = index - w;
    const uint32_t base = pc & ~kLineByteMask;
    // For pc 0x80010008, w is 2: words 0 and 1 are marked invalid, 2 and 3 become valid, and 7 - 2
    // = 5 cycles are charged.
    for (uint32_t i = 0; i < kLineWords; ++i)
        g_psx_icache_tv[first + i] = (base + 4 * i) | (i < w ? kTagInvalid : 0);
    psx_advance_cycles(kLineFillCycles - w);
}

void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { psx_icache_fetch(cpu, pc); }

int psx_icache_shadow_record_begin()
{
    if (s_icache_shadow_state != SHADOW_IDLE)
        return 0;
    s_icache_shadow_state = SHADOW_RECORDING;
    copy_tags(g_psx_icache_tv, s_icache_shadow_entry);
    return 1;
}

int psx_icache_shadow_replay_begin()
{
    if (s_icache_shadow_state != SHADOW_RECORDING)
        return 0;
    s_icache_shadow_state = SHADOW_REPLAYING;
    // The live tags must be saved before the entry tags overwrite them.
    copy_tags(g_psx_icache_tv, s_icache_shadow_live);
    copy_tags(s_icache_shadow_entry, g_psx_icache_tv);
    return 1;
}

void psx_icache_shadow_replay_end()
{
    if (s_icache_shadow_state != SHADOW_REPLAYING)
        return;
    s_icache_shadow_state = SHADOW_IDLE;
    copy_tags(s_icache_shadow_live, g_psx_icache_tv);
}

void psx_icache_shadow_abort()
{
    // An aborted recording keeps the current tags, since only a replay has replaced them.
    if (s_icache_shadow_state == SHADOW_REPLAYING)
        copy_tags(s_icache_shadow_live, g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_IDLE;
}
