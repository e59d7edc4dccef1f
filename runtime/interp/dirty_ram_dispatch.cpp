// The interpreter's entry, run loop and entry poll. Nothing in these frames owns a resource:
// interrupt delivery and thread switches may leave them by a long jump.
#include "runtime/core/debug_poll.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/fatal_halt.h"
#include "runtime/interp/dirty_ram_dispatch.h"

#include "platform/env_switch.h"
#include "runtime/core/cop0_sr.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/game_dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/exec_phase.h"
#include "runtime/core/interp_bitmaps.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/interp/interp_crossings.h"
#include "runtime/interp/interp_entry_stats.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_load_delay.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/interp/interp_site_counters.h"
#include "runtime/interp/interp_state.h"
#include "runtime/interp/interp_steady.h"
#include "runtime/interp/interp_watch.h"
#include "runtime/interp/overlay_entry_hooks.h"

namespace {

inline constexpr int64_t kRecursionLimitDefault = 256;
inline constexpr int64_t kRecursionLimitMin = 32;
inline constexpr uint32_t kPageShift = kPsxGamePageShift;
inline constexpr uint32_t kNoQuickPage = UINT32_MAX;  // no page number is this large
inline constexpr uint32_t kPageOffsetMask = (1u << kPageShift) - 1;
inline constexpr uint32_t kEntryPollInterval = 64;
inline constexpr uint64_t kPumpGapInsns = 4095;  // a gap above this asks for a check
inline constexpr uint64_t kDebugPollInsns = 4096;
// dispatch_entry's answer when the running guest exception must be left by its unwind.
inline constexpr int32_t kLeaveException = -1;

const char* const kRecursionMessage =
    "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + dirty_block cycle for the recursing PC)";
const char* const kGuardReason = "instruction guard";

platform::EnvSwitch s_recursion_switch("PSX_RECURSION_LIMIT");
platform::EnvSwitch s_entry_poll_switch("PSX_DIRTY_ENTRY_POLL");

int32_t s_rec_limit = 0;  // 0 until read
int32_t s_rec_guard = 0;
int32_t s_entry_poll_on = -1;
// How many more interrupt checks at the run loop's transfers are known quiet: the last check was
// quiet and since then only steady steps ran, which change nothing a quiet check reads but the
// open batch (tested at the check) and the count of fast checks, which brings the next poll nearer
// by one at every check. Kept here rather
// than in the loop, whose locals fill the registers; every call that may run other code (a nested
// run included) forgets it.
uint32_t s_quiet_ahead = 0;

// A run that did not start in the kernel area never reaches the load-delay window (see run_loop).
static_assert(kLdDelayKernelEnd == (~kInterpKernelAreaMask & kPsxPhysMask) + 1);
inline uint32_t page_of(uint32_t address) { return psx_phys(address) >> kPageShift; }
inline int32_t is_dirty(uint32_t address) { return dirty_ram_is_dirty(psx_phys(address)); }
inline uint64_t insns_since_check() { return g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns; }

void recursion_guard()
{
    if (s_rec_limit == 0) {
        const int64_t v = s_recursion_switch.text().empty() ? kRecursionLimitDefault : s_recursion_switch.number(kRecursionLimitDefault);
        s_rec_limit = int32_t(v < kRecursionLimitMin ? kRecursionLimitMin : v);
    }
    if (s_rec_guard == 0 && g_psx_dispatch_depth > s_rec_limit) {
        s_rec_guard = 1;
        psx_fatal_halt(kRecursionMessage);
    }
}

bool entry_poll_enabled()
{
    if (s_entry_poll_on < 0)
        s_entry_poll_on = s_entry_poll_switch.on(true) ? 1 : 0;
    return s_entry_poll_on != 0;
}

// Words that decide whether an address outside modified RAM and the text may still be interpreted.
bool loose_ram_interpretable(uint32_t pc, uint32_t phys)
{
    if (phys >= kPsxRamSize)
        return false;
    if (!(phys >= g_overlay_region_floor || (!interp_in_kernel_area(pc) && phys < g_text_image_lo)))
        return false;
    const uint32_t word = fetch_word(phys);
    return !interp_word_is_fill(word) && dirty_ram_word_looks_decodable(word);
}

// One run of the interpreter: what the entry and the loop share.
struct Run {
    uint32_t entry;
    uint32_t expected;
    bool entry_in_text;
    bool kernel_entry;
    DirtyRamPcEntry* stats;
    uint64_t count;
    uint32_t entry_ra;  // r31 and r29 when the run began
    uint32_t entry_sp;
};

// The first entry that ended without a next PC, kept for the diagnostics.
[[gnu::noinline]] void latch_pczero(CPUState* cpu, uint32_t entry)
{
    g_pczero_latched = 1;
    g_pczero_addr = entry;
    g_pczero_ra = cpu->gpr[kPsxRegRa];
    g_pczero_in_exc = psx_get_in_exception();
    g_pczero_async_rfe = g_async_rfe_resume_pc;
    g_pczero_dirty_safe = g_dirty_safe_resume_pc;
}

// The interrupt check at the end of an entry after a long gap without one.
[[gnu::noinline]] void exit_check(CPUState* cpu)
{
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    ++g_dirty_pump_count;
    const uint32_t before = cpu->pc;
    interp_check_with_site(cpu, before, kPumpSiteExit);
    if (cpu->pc == 0 && before != 0) {
        ++g_async_rfe_fire_count;
        cpu->pc = before;
    }
}

// The end of every entry that handled the address; inline, as it ends every dispatch into
// generated code.
[[gnu::always_inline]] inline int32_t finish(CPUState* cpu, uint32_t entry)
{
    if (cpu->pc == 0) {
        ++g_pczero_count;
        if (g_pczero_latched == 0) [[unlikely]]
            latch_pczero(cpu, entry);
    }
    const uint64_t gap = insns_since_check();
    if (gap > g_dirty_pump_max_gap_insns)
        g_dirty_pump_max_gap_insns = gap;
    if (gap > kPumpGapInsns) [[unlikely]]
        exit_check(cpu);
    return 1;
}

// A stop of the run loop other than an unsupported instruction.
void stop(CPUState* cpu, Run& run)
{
    ++g_dirty_ram_blocks_run;
    if (run.stats != nullptr)
        run.stats->insns += run.count;
    g_dirty_interp_chain_target = cpu->pc;
    dirty_ram_ld_delay_commit(cpu);
}

void stop_unsupported(CPUState* cpu, const Run& run)
{
    g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
    g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
    g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
    g_dirty_ram_last_unsupported_insns = run.count;
    g_dirty_ram_last_unsupported_entry = run.entry;
    g_dirty_ram_last_unsupported_entry_ra = run.entry_ra;
    g_dirty_ram_last_unsupported_entry_sp = run.entry_sp;
    g_dirty_ram_last_unsupported_turn = g_disp_tail_seq;
    ++g_dirty_ram_unsupported_midblock;
    cpu->pc = 0;
    dirty_ram_ld_delay_commit(cpu);
}

// The yield after kInterpInstructionGuard instructions in one run, at next.
void guard_yield(CPUState* cpu, Run& run, uint32_t next)
{
    g_dirty_ram_last_unsupported_pc = next;
    g_dirty_ram_last_unsupported_insn = fetch_word(psx_phys(next));
    g_dirty_ram_last_unsupported_reason = kGuardReason;
    g_dirty_ram_last_unsupported_insns = run.count;
    g_dirty_ram_last_unsupported_entry = run.entry;
    ++g_dirty_ram_guard_yields;
    ++g_dirty_ram_blocks_run;
    cpu->pc = next;
    if (run.stats != nullptr)
        run.stats->insns += kInterpInstructionGuard;
    g_dirty_interp_chain_target = next;
    if (insns_since_check() > kPumpGapInsns)
        dirty_ram_check_interrupts_at(cpu, next, kPumpSiteGuard);
    dirty_ram_ld_delay_commit(cpu);
}

// The run loop: 0 when the first instruction was unsupported (nothing ran), else 1 with cpu->pc set.
int32_t run_loop(CPUState* cpu, Run& run)
{
    uint32_t cur = run.entry;
    uint32_t page = page_of(cur);
    // The remembered page while it is known dirty, else no page.
    uint32_t dirty_page = is_dirty(cur) != 0 ? page : kNoQuickPage;
    // The page in which a sequential next address needs none of the tests below: the remembered
    // page while it is known dirty and either the entry lies outside the text or no address of the
    // page has a generated function to hand over to.
    const auto quick_page_of = [&] {
        const bool no_handoff = !run.entry_in_text || psx_game_page_has_rows(page << kPageShift) == 0;
        return no_handoff ? dirty_page : kNoQuickPage;
    };
    uint32_t quick_page = quick_page_of();
    // A transfer within the remembered page needs no dirty test while the page is known wholly
    // dirty (whole_page) and no page has left the dirty map since that was seen.
    uint32_t whole_page = dirty_page != kNoQuickPage && dirty_ram_page_wholly_dirty(page) != 0 ? page : kNoQuickPage;
    uint32_t whole_gen = g_dirty_ram_clear_gen;
    const auto enter_dirty_page = [&](uint32_t address) {
        page = page_of(address);
        dirty_page = page;
        quick_page = quick_page_of();
        whole_page = dirty_ram_page_wholly_dirty(page) != 0 ? page : kNoQuickPage;
        whole_gen = g_dirty_ram_clear_gen;
    };
    // The sequential address from cur on at which the tests of a sequential step are made again:
    // the end of cur's page while it is the known dirty page, or the expected return address when
    // that comes first within it; the next address otherwise. A sequential next address is never 0,
    // so an expected return address of 0 never comes first.
    const auto seq_limit_of = [&](uint32_t from) {
        const uint32_t next = from + 4;
        if (page_of(from) != dirty_page)
            return next;
        const uint32_t end = (from | kPageOffsetMask) + 1;
        return run.expected - next < end - next ? run.expected : end;
    };
    uint32_t seq_limit = seq_limit_of(cur);
    // The switches of the steady steps as last read, and whether the scoreboard is quiet; both are
    // read again after every step or call that may have run other code. A kernel entry takes no
    // steady step: it may reach the load-delay window.
    InterpSteadyMode mode{false, false, false};
    bool quiet = false;
    const auto steady_now = [&] {
        mode = run.kernel_entry ? InterpSteadyMode{} : interp_steady_mode();
        quiet = mode.on && interp_steady_quiet(cpu);
    };
    uint64_t count = 0;  // run.count while the loop runs
    s_quiet_ahead = 0;
    for (;;) {
        uint32_t next = 0;
        const uint32_t w = fetch_word(psx_phys(cur));
        // A steady step (which cannot mark an instruction unsupported) ran, and it was a branch.
        int steady = kSteadyDeclined;
        // A steady branch made while quiet added both its cycles: the clock has moved on from the
        // last check, and no batch is open.
        const bool quiet_before = quiet;
        if (mode.on)
            steady = interp_steady_step(cpu, cur, w, &next, mode, quiet);
        int r = steady == kSteadyTransfer ? kExecTransfer : kExecSequential;
        if (steady == kSteadyDeclined) {
            // Only a kernel entry can reach the load-delay window: any other run continues only in
            // RAM above the first 64 KiB.
            r = exec_one_fetched_known(cpu, cur, w, &next, run.kernel_entry);
            s_quiet_ahead = 0;
            if (g_unsupported_seen != 0) {
                if (count == 0)
                    return 0;
                run.count = count;
                stop_unsupported(cpu, run);
                return 1;
            }
        }
        diag_word_store(g_dirty_ram_insns_run, g_dirty_ram_insns_run + 1);
        ++count;

        if (r != kExecSequential) {
            // A steady branch changes none of the switches; neither does a boundary check with
            // nothing to do. Anything else has them read again below.
            bool reread = steady != kSteadyTransfer;
            if (g_psx_call_bail != 0)
                break;
            if (g_rfe_escape_pending != 0) {
                reread = true;
                psx_rfe_escape_check(cpu);
            }
            const uint32_t target = cpu->pc;
            if (target == 0)
                break;
            const bool clock_moved = quiet_before && steady == kSteadyTransfer;
            if (!reread && s_quiet_ahead != 0 && savestate_pending() == 0 &&
                (clock_moved || (g_psx_cyc_batch == 0 && psx_interrupts_checked_at_current_cycle(target) == 0))) {
                // A quiet check: no deferred switch waits, no batch is open, and none was made at
                // this cycle and address.
                --s_quiet_ahead;
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                psx_check_interrupts_count_quiet();
            } else {
                s_quiet_ahead = 0;
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                if (psx_interrupts_checked_at_current_cycle(target) == 0) {
                    if (psx_check_interrupts_quiet(cpu)) {
                        s_quiet_ahead = kPsxCheckPollPeriodMask - (s_fast_maintenance & kPsxCheckPollPeriodMask);
                    } else {
                        reread = true;
                        interp_check_with_site(cpu, target, kPumpSiteTransfer);
                        if (interp_boundary_outcome(cpu, target) != 0)
                            break;
                    }
                }
                if (interp_switch_waits())
                    break;
            }
            // A page of a run that did not start in the kernel area lies above it, so a target in
            // the known dirty page needs no test of either.
            const bool known_dirty = page_of(target) == whole_page && whole_gen == g_dirty_ram_clear_gen;
            if (run.kernel_entry || target == run.expected ||
                (!known_dirty && (interp_in_kernel_area(target) || is_dirty(target) == 0)))
                break;
            // The page's generated functions never change, so a transfer within the known dirty page
            // keeps its quick page.
            if (!known_dirty)
                enter_dirty_page(target);
            if (g_interp_overlay_hooks.is_candidate(psx_phys(target))) {
                reread = true;
                if (g_interp_overlay_hooks.dispatch(cpu, target)) {
                    ++g_dirty_ram_native_handoffs;
                    break;
                }
                s_quiet_ahead = 0;
            }
            if (run.entry_in_text) {
                // No address of the quick page has a generated function: the hand-off is only noted.
                if (page == quick_page) {
                    interp_site_note_reentry(target);
                } else if (interp_enter_compiled(cpu, target) != 0) {
                    ++g_dirty_ram_native_handoffs;
                    break;
                }
            }
            cur = target;
            seq_limit = seq_limit_of(cur);
            if (count % kDebugPollInsns == 0) {
                debug_server_poll();
                debug_server_wait_if_paused();
                steady_now();
                s_quiet_ahead = 0;
                continue;
            }
            if (reread)
                steady_now();
        } else if (next != seq_limit && (dirty_page == quick_page || !psx_game_row_starts_at_ram(psx_phys(next)))) {
            // In the known dirty page before the expected return address, the quick page has nothing
            // to hand over to, nor has an address of another at which no generated function starts:
            // the step below without its row search. A dirty page lies in RAM, and the table was
            // indexed when its quick page was worked out.
            cur = next;
            if (steady != kSteadySequential)
                steady_now();
        } else {
            if (run.entry_in_text && psx_game_text_native_ok_full(next) && interp_enter_compiled(cpu, next) != 0) {
                ++g_dirty_ram_native_handoffs;
                break;
            }
            if (run.expected != 0 && next == run.expected) {
                dirty_ram_check_interrupts_at(cpu, next, kPumpSiteExpectedReturn);
                break;
            }
            if (page_of(next) != dirty_page) {
                if (is_dirty(next) == 0) {
                    dirty_ram_check_interrupts_at(cpu, next, kPumpSiteLeaveDirty);
                    break;
                }
                if (page_of(next) != page)
                    enter_dirty_page(next);
            }
            cur = next;
            seq_limit = seq_limit_of(cur);
            steady_now();
        }
        if (count >= kInterpInstructionGuard) {
            run.count = count;
            guard_yield(cpu, run, cur);
            return 1;
        }
    }
    run.count = count;
    stop(cpu, run);
    return 1;
}

// The entry poll: an interrupt check before interpreting. True when the check redirected
// execution (the run is over); false to interpret at pc.
bool entry_poll(CPUState* cpu, uint32_t pc)
{
    if (!entry_poll_enabled())
        return false;
    const bool every_64th = (uint32_t(++s_interp_entry_poll) % kEntryPollInterval) == 0;
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    const bool no_exception = psx_get_in_exception() == 0;
    const bool deliverable = psx_irq_pending_requests() != 0 && no_exception && (sr & kSrIec) != 0 && (sr & kSrIm2) != 0;
    const bool switch_pending = psx_defer_switch_pending() != 0 && no_exception;
    if (!deliverable && !switch_pending && !every_64th)
        return false;
    cpu->pc = pc;
    const uint32_t saved_resume = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = pc;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_at(cpu, pc);
    g_dirty_safe_resume_pc = saved_resume;
    if (cpu->pc == 0 || psx_same_phys(cpu->pc, pc)) {
        cpu->pc = pc;
        return false;
    }
    g_dirty_interp_chain_target = cpu->pc;
    ++g_dirty_ram_blocks_run;
    dirty_ram_ld_delay_commit(cpu);
    return true;
}

// The registers at the entry of a refused overlay candidate, for the fingerprint record that the
// interpreter writes when its own run of the candidate stops.
struct OverlayFingerprint {
    bool pending = false;
    uint32_t input[kOverlayFpRegs];
};

// Overlay native code for the entry; true when it ran. With the fingerprint log on, a candidate's
// native run is logged, and a candidate the loader refused is marked for the interpreter's record.
bool overlay_native_entry(CPUState* cpu, uint32_t pc, OverlayFingerprint* fp)
{
    if (g_interp_overlay_hooks.fp_enabled() == 0)
        return g_interp_overlay_hooks.dispatch(cpu, pc) != 0;
    const uint32_t phys = psx_phys(pc);
    const bool fixed_code = !interp_in_kernel_area(pc) && phys < g_overlay_region_floor && dirty_ram_is_dirty(phys) == 0;
    if (fixed_code || g_interp_overlay_hooks.is_candidate(phys) == 0)
        return g_interp_overlay_hooks.dispatch(cpu, pc) != 0;
    g_interp_overlay_hooks.regs_snap(fp->input, cpu);
    if (g_interp_overlay_hooks.dispatch(cpu, pc) != 0) {
        g_interp_overlay_hooks.fp_log(pc, fp->input, cpu, 1);
        return true;
    }
    fp->pending = true;
    return false;
}

// An entry at the exception sentinel: the running handler's end.
[[gnu::noinline]] int32_t sentinel_entry(CPUState* cpu, uint32_t pc)
{
    const bool in_exception = psx_get_in_exception() != 0;
    ++g_sentinel_reach_dirty;
    if (!in_exception)
        ++g_sentinel_reach_traps;
    cpu->pc = 0;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (in_exception)
        return kLeaveException;
    if (g_async_rfe_resume_pc != 0) {
        ++g_async_rfe_fire_count;
        cpu->pc = g_async_rfe_resume_pc;
    }
    return finish(cpu, pc);
}

// An entry that no game row took: overlay native code, or the interpreter. Out of line, so that
// the entries into generated code, most of all, keep a small frame.
[[gnu::noinline]] int32_t other_entry(CPUState* cpu, uint32_t pc, uint32_t expected_ret)
{
    OverlayFingerprint fp;
    if (overlay_native_entry(cpu, pc, &fp))
        return finish(cpu, pc);

    // An entry in the middle of an instruction word is not code the interpreter can run.
    if ((pc & 3) != 0)
        return 0;
    const uint32_t phys = psx_phys(pc);
    const bool dirty = dirty_ram_is_dirty(phys) != 0;
    const bool in_text = psx_game_address_in_text(pc) != 0;
    if (!dirty && !in_text) {
        if (!loose_ram_interpretable(pc, phys))
            return 0;
        dirty_ram_mark_executable_range(phys, 4);
    }

    if (interp_in_kernel_area(pc) || phys >= g_overlay_region_floor || dirty)
        ++g_dirty_window_dispatches;
    g_unsupported_seen = 0;
    Run run{pc, expected_ret, in_text, interp_in_kernel_area(pc), nullptr, 0, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegSp]};
    run.stats = interp_entry_stats_note(phys, pc == g_dirty_interp_chain_target);
    if (phys < kPsxRamSize)
        interp_word_bit_set(g_dirty_ram_dispatch_pc_bitmap, phys);
    g_dirty_interp_chain_target = 0;

    if (entry_poll(cpu, pc))
        return finish(cpu, pc);
    if (run_loop(cpu, run) == 0)
        return 0;
    if (fp.pending)
        g_interp_overlay_hooks.fp_log(pc, fp.input, cpu, 0);
    return finish(cpu, pc);
}

int32_t dispatch_entry(CPUState* cpu, uint32_t pc, uint32_t expected_ret)
{
    if (pc == kPsxExceptionSentinel)
        return sentinel_entry(cpu, pc);
    if (interp_enter_compiled_unguarded(cpu, pc) != 0)
        return finish(cpu, pc);
    return other_entry(cpu, pc, expected_ret);
}

}  // namespace

int32_t dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t expected_ret)
{
    recursion_guard();
    fntrace_maybe_mark_game_started(cpu, pc);
    interp_site_note_dispatch(pc);
    interp_insn_freeze_note(pc & kPsxPhysMask);
    const uint32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = kExecPhaseInterpreting;
    const int32_t handled = dispatch_entry(cpu, pc, expected_ret);
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    if (handled == kLeaveException)
        psx_exception_longjmp();
    return handled;
}

void dirty_ram_irq_ambient_resync_after_restore()
{
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

void dirty_ram_dispatch_reload_switches()
{
    s_recursion_switch.reload();
    s_entry_poll_switch.reload();
    s_rec_limit = 0;
    s_rec_guard = 0;
    s_entry_poll_on = -1;
}
