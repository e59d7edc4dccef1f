// The instruction cache, modelled for its timing only: a tag per cached instruction word decides
// hit or miss, and a miss is charged. Generated code fetches at block starts and 16-byte line
// crossings, the interpreter at every instruction. The tags are part of the saved state.
#pragma once

#include <cstdint>

#include "runtime/core/bus_recorders.h"
#include "runtime/core/cpu_state.h"

inline constexpr uint32_t kPsxIcacheWords = 1024;
inline constexpr uint32_t kPsxIcacheIndexMask = kPsxIcacheWords - 1;

// One entry per instruction word (index (pc / 4) & 0x3FF): the full guest address of the word it
// caches, with bit 1 set when the word is not valid.
extern uint32_t g_psx_icache_tv[kPsxIcacheWords];
// -1 not decided yet, 0 off, 1 on (PSX_ICACHE: on unless it begins with "0").
extern int32_t g_psx_icache_active;

// The tags (kPsxIcacheWords of them), for the netplay state digest.
const uint32_t* psx_icache_tags();

// Decides from PSX_ICACHE and invalidates every tag (start-up).
void psx_icache_reset();

// Accounts for fetching the instruction word at pc. The hit is tested inline (always: generated code
// fetches at every block start and line crossing).
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
// Whether fetches are decided by the tags alone: the cache is on and no replay runs. Generated
// code tests it once for a run of steps and then only the tags (nothing in the run changes it).
// The replay is read from its charge-mode bit, the word the block start's charge test reads too.
[[gnu::always_inline]] inline bool psx_icache_plain()
{
    return g_psx_icache_active == 1 && (g_psx_charge_modes & kPsxChargeReplay) == 0;
}
// Whether the tag of pc's word holds pc.
[[gnu::always_inline]] inline bool psx_icache_tag_hit(uint32_t pc)
{
    return g_psx_icache_tv[(pc >> 2) & kPsxIcacheIndexMask] == pc;
}
[[gnu::always_inline]] inline void psx_icache_fetch(CPUState* cpu, uint32_t pc)
{
    if (!psx_icache_plain() || !psx_icache_tag_hit(pc))
        psx_icache_fetch_miss(cpu, pc);
}
// The same operation, out of line, for native overlay code.
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);

// Around a recorded run of overlay code and its replay: the replay starts from the tags the
// recorded run started from, and the live tags come back at its end.
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();
