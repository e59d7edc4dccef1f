// The dispatch hook that the dispatch loop calls at every dispatch: the dispatch tail, the
// stack-domain ring, the mod and translation hooks, the parity trace, the bail ledger feed, the
// detection of the start of the game proper, and the function-entry ring with its arming.
#pragma once

#include <cstdint>

#include "runtime/core/cpu_state.h"
#include "runtime/core/fntrace_state.h"

inline constexpr uint32_t kDispTailSize = 128;
inline constexpr uint32_t kSpDomainRingSize = 512;
inline constexpr uint32_t kFnTraceRingSize = 1u << 22;
inline constexpr uint32_t kFnTraceArmMax = 32;
inline constexpr uint32_t kFnTraceArmAll = 0xFFFFFFFF;

struct DispatchTailEntry {
    uint64_t cycle;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
};
struct SpDomainRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t pc;
    uint32_t ra;
    uint32_t tcb;
    uint32_t frame;
};
struct FnTraceEntry {
    uint32_t frame;
    uint32_t pc;
    uint32_t ra;
    uint32_t a0, a1, a2, a3;
    uint32_t s3;
    uint32_t sp;
};

extern DispatchTailEntry g_disp_tail[kDispTailSize];
extern uint64_t g_disp_tail_seq;
// The boot-state capture at the start of the game proper: the savestate module installs it when it
// arms a capture; null: none armed.
extern void (*g_boot_state_trigger_capture)(CPUState* cpu);
// The instruction log stops recording while set (the dispatch hook sets it at a wild jump).
extern int32_t g_insn_log_frozen;
extern SpDomainRecord g_spdom_ring[kSpDomainRingSize];
extern uint64_t g_spdom_seq;
extern uint64_t g_fntrace_seq;
// The function-entry ring (a fixed array: its pages are only touched once records land in them) and
// the records written so far.
const FnTraceEntry* fntrace_ring();
uint64_t fntrace_seq();

void fntrace_record(CPUState* cpu, uint32_t pc);
// The text-translation hook, run at every dispatch after the mod runtime's; null runs none. The
// translation service above the runtime sets it when it starts.
using FnTraceTextHook = void (*)(CPUState* cpu, uint32_t pc);
void fntrace_set_text_hook(FnTraceTextHook hook);
// Sets the game executable's entry point and clears the started flag; the second argument is unused.
void fntrace_set_game_range(uint32_t entry_pc, uint32_t unused);
// What a dispatch may have to do besides its records: bit kFnTraceWatchStart while the start of the
// game proper is watched for (an entry point is set and the game has not started), bit
// kFnTraceWatchRing while the function-entry ring may record (armed, or its switch not yet read).
inline constexpr uint32_t kFnTraceWatchStart = 1, kFnTraceWatchRing = 2;
extern uint32_t g_fntrace_watch;
void fntrace_mark_game_started(CPUState* cpu, uint32_t pc);
inline void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc)
{
    if ((g_fntrace_watch & kFnTraceWatchStart) != 0) [[unlikely]]
        fntrace_mark_game_started(cpu, pc);
}
// Whether the game has started is fntrace_state.h's.
// Sets whether the game has started (a snapshot load); a game not started is started again, with
// the boot's leftovers cleared, when its code is next entered.
void fntrace_set_game_started(int32_t started);

// Arming of the function-entry ring: 0 clears, 0xFFFFFFFF records every dispatch, any other value
// is a target PC (at most 32).
void fntrace_arm(uint32_t v);
void fntrace_arm_clear();
uint32_t fntrace_arm_count();
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_clear();
// Arms from the list in an environment variable (numbers and ALL, separated by blanks, commas or
// semicolons).
void fntrace_arm_from_env(const char* name);
