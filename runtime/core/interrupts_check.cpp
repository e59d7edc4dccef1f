// The interrupt check: folds the open cycle batch, picks the fast path when nothing can be
// delivered, runs the periodic host polls, executes a deferred thread switch, and evaluates
// whether the pending request is delivered now.
#include "runtime/core/interrupts_checks.h"

#include <algorithm>

#include "config/resume_pcs.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/device_events.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks_internal.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_idle_skip.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/core/session_hooks.h"
#include "runtime/core/debug_poll.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/event_ring.h"

uint64_t s_irq_path_entry = 0;
uint64_t s_irq_path_fast_none = 0;
uint16_t s_last = 0xFFFF;

uint64_t g_nestgate_depth = 0;
uint64_t g_nestgate_rfepend = 0;
uint64_t g_nestgate_escreason = 0;
uint64_t g_nestgate_iec = 0;

namespace {

uint64_t s_irq_path_fast_sr = 0, s_irq_path_eval = 0;
uint64_t s_need_defer = 0, s_need_irq = 0;
uint64_t s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0, s_skip_nested = 0;
uint32_t s_last_istat = 0;

// The polls run every 16,384th fast or interrupt-path check (and every full check); the memory-card
// unstick pump every 256th full check.
inline constexpr uint64_t kPollPeriodMask = kPsxCheckPollPeriodMask;
inline constexpr uint64_t kCardPumpPeriodMask = 0xFF;
inline constexpr uint32_t kSrIecIm2 = kSrIec | kSrIm2;
inline constexpr uint32_t kPendingVblankOnly = 1;

inline uint32_t resume_hint()
{
    return g_dirty_safe_resume_pc != 0 ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}

inline void record_hint(uint32_t hint)
{
    s_last_interrupt_check_pc = hint;
    s_last_interrupt_check_cycle = psx_get_cycle_count();
}

void run_polls(CPUState* cpu, uint32_t pc)
{
    g_savestate_poll_hooks.poll(cpu, pc);
    psx_session_poll_snap(cpu, pc);
    psx_session_selfcheck_poll(cpu, pc);
    g_savestate_poll_hooks.rewind_poll(cpu, pc);
}

[[gnu::always_inline]] inline void fast_path(CPUState* cpu, uint64_t* counter)
{
    ++*counter;
    if ((++s_fast_maintenance & kPollPeriodMask) == 0) {
        run_polls(cpu, s_compiled_interrupt_resume_pc);
        debug_server_poll();
    }
}

void note_outcome(uint16_t code)
{
    if (code != kIrqOutcomeNothing && code != kIrqOutcomeDelivered && code != s_last)
        event_ring_record(kEventRefusedDelivery, uint8_t(code & 0xFF));
    s_last = code;
}

// Executes a pending deferred switch when the recorded point allows it; false when the check must
// return at once.
bool try_deferred_switch(CPUState* cpu)
{
    if (psx_hle_scheduler_enabled() == 0)
        return true;
    const uint32_t from = s_defer_switch_from;
    const uint32_t to = s_defer_switch_target;
    const uint32_t pc = s_last_interrupt_check_pc;
    if (from == 0 || to == 0 || psx_sched_current_tcb(cpu) != from) {
        interrupts_drop_deferred_switch();
        debug_server_log_thread_event(33, cpu, from, to, pc);
        return true;
    }
    if (pc == 0 || (pc & 3) != 0 || g_cosim_dirty_pump_site != 0 || !psx_is_dispatchable(pc))
        return true;
    if (g_overlay_cache_hooks.shadow_native_thread_switch_bail() != 0)
        return false;
    interrupts_drop_deferred_switch();
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, to);
    debug_server_log_thread_event(32, cpu, from, to, pc);
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_dirty_safe_resume_pc = 0;
    psx_sched_escape_to_loop(kSchedSwitched, to, 0);
}

// The full path; false when the check must return at once.
bool full_path(CPUState* cpu, uint32_t hint)
{
    record_hint(hint);
    ++g_ls_suppress_record;
    ++total_checks;
    if ((total_checks & kPollPeriodMask) == 0)
        debug_server_poll();
    if ((total_checks & kCardPumpPeriodMask) == 0)
        g_psx_device_events.sio.zib_card_unstick_pump();
    // Serial progress, and outside a handler the vblank events.
    interrupts_service_scheduled_events();
    if (in_exception == 0) {
        if (psx_irq_pending_requests() == 0)
            psx_idle_note_check(cpu, s_last_interrupt_check_pc);
        run_polls(cpu, s_last_interrupt_check_pc);
        if (s_defer_switch_pending != 0 && !try_deferred_switch(cpu))
            return false;
        if (in_exception == 0)
            ++dispatch_count;
    } else if (psx_irq_pending_requests() == 0) {
        psx_idle_note_check(cpu, s_last_interrupt_check_pc);
    }
    if (i_stat != s_last_istat) {
        s_last_istat = i_stat;
        event_ring_record(kEventIStatChanged, 0);
    }
    return true;
}

// Decides whether the pending request is delivered now; returns whether the check lowers the
// record-suppression counter on its way out.
bool evaluate(CPUState* cpu, uint32_t hint)
{
    ++s_irq_path_eval;
    const uint32_t pending = psx_irq_pending_requests();
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    if (psx_irq_soft_requests(cpu) == 0 && pending == 0) {
        s_last = kIrqOutcomeNothing;
        return true;
    }
    if (in_exception != 0) {
        uint64_t* gate = nullptr;
        if (exception_nest_depth > 1)
            gate = &g_nestgate_depth;
        else if (g_rfe_escape_pending != 0)
            gate = &g_nestgate_rfepend;
        else if (g_exc_escape_reason != kExcEscapeNone)
            gate = &g_nestgate_escreason;
        else if ((sr & kSrIec) == 0)
            gate = &g_nestgate_iec;
        if (gate != nullptr) {
            ++*gate;
            ++exception_reentry_blocks;
            note_outcome(kIrqRefusedNested);
            return true;
        }
    }
    if (post_exception_cooldown_until != 0) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            note_outcome(kIrqRefusedCooldown);
            return true;
        }
        post_exception_cooldown_until = 0;
    }
    if (in_exception == 0 && (sr & kSrIec) == 0) {
        note_outcome(kIrqRefusedIec);
        return true;
    }
    if (!((pending != 0 && (sr & kSrIm2) != 0) || psx_irq_soft_requests(cpu) != 0)) {
        note_outcome(kIrqRefusedNotEnabled);
        return true;
    }
    return interrupts_deliver(cpu, hint);
}

// The path of a request pending outside a handler with no deferred switch (SR admits it).
bool interrupt_path(CPUState* cpu, uint32_t hint)
{
    record_hint(hint);
    ++g_ls_suppress_record;
    ++total_checks;
    if ((total_checks & kPollPeriodMask) == 0) {
        run_polls(cpu, hint);
        debug_server_poll();
    }
    return evaluate(cpu, hint);
}

// The check between the batch fold and the common ending; returns whether the ending lowers the
// record-suppression counter, and sets *flush when the netplay prelude asks for a present.
bool check(CPUState* cpu, bool* flush)
{
    const uint32_t hint = resume_hint();
    if (psx_netplay_active() != 0) {
        if (hint != 0)
            s_last_interrupt_check_pc = hint;
        if (in_exception == 0 && s_defer_switch_pending == 0) {
            g_psx_device_events.gpu.flush_present();
            *flush = psx_interrupt_delivery_needed(cpu) != 0;
        }
        if (in_exception == 0 && psx_irq_pending_requests() == kPendingVblankOnly &&
            CorvaneV4::resume_pc_is_held(s_last_interrupt_check_pc))
            return true;
    }
    ++s_irq_path_entry;
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    uint32_t pending = psx_irq_pending_requests();
    const uint32_t soft = psx_irq_soft_requests(cpu);
    if (in_exception != 0) {
        if ((sr & kSrIec) == 0)
            return true;
    } else if (s_defer_switch_pending == 0) {
        if (pending != 0 && (sr & kSrIecIm2) != kSrIecIm2) {
            fast_path(cpu, &s_irq_path_fast_sr);
            return true;
        }
        if (pending == 0 && soft == 0) {
            // The cached setting spares the query once the switch is known to be off.
            if (g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled() != 0) {
                record_hint(hint);
                psx_idle_note_check(cpu, hint);
                pending = psx_irq_pending_requests();
            }
            if (pending == 0) {
                fast_path(cpu, &s_irq_path_fast_none);
                return true;
            }
        }
        if (pending != 0)
            return interrupt_path(cpu, hint);
    }
    if (!full_path(cpu, hint))
        return true;
    return evaluate(cpu, hint);
}

}  // namespace

uint32_t interrupts_current_tcb()
{
    const uint32_t p = psx_read_word(kTcbCurrentPtrAddress);
    return p == 0 ? 0 : psx_read_word(psx_phys(p));
}

void psx_check_interrupts(CPUState* cpu)
{
    psx_cyc_batch_flush();
    bool flush = false;
    const bool lower = check(cpu, &flush);
    if (flush && s_defer_switch_pending == 0)
        g_psx_device_events.gpu.flush_present();
    if (lower && g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}

namespace {

// The check at a taken branch in every case but the idle one with the skip on.
[[gnu::noinline]] void whole_check_at(CPUState* cpu, uint32_t resume_pc)
{
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    if (in_exception == 0 && savestate_pending() != 0)
        g_savestate_poll_hooks.poll(cpu, resume_pc);
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = saved;
}

}  // namespace

// What the whole check does when it is idle with the skip on, without asking again what is
// already known: the watch (unless the self-check runs), then the fast path, or the interrupt path
// when the watch skipped to a request.
void psx_check_interrupts_idle_watch(CPUState* cpu, uint32_t resume_pc)
{
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    const uint32_t hint = resume_hint();
    ++s_irq_path_entry;
    if (psx_selfcheck_enabled() == 0) {
        record_hint(hint);
        psx_idle_note_watch(cpu, hint);
    }
    bool lower = true;
    if (psx_irq_pending_requests() == 0)
        fast_path(cpu, &s_irq_path_fast_none);
    else
        lower = interrupt_path(cpu, hint);
    if (lower && g_ls_suppress_record > 0)
        --g_ls_suppress_record;
    s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_at_full(CPUState* cpu, uint32_t resume_pc)
{
    if (psx_check_interrupts_idle(cpu) && g_idle_skip_enabled > 0)
        psx_check_interrupts_idle_watch(cpu, resume_pc);
    else
        whole_check_at(cpu, resume_pc);
}

uint32_t interrupts_idle_checks_ahead(const CPUState* cpu)
{
    if (psx_irq_check_busy(cpu) != 0)
        return 0;
    // Under netplay the whole check runs; with nothing pending it only records its resume PC (the
    // same at every turn), finds no present to flush and no delivery needed, and takes the fast path.
    if (psx_netplay_active() != 0 ? g_psx_device_events.gpu.present_pending() != 0 : g_idle_skip_enabled != 0)
        return 0;
    return uint32_t(kPollPeriodMask) - (s_fast_maintenance & uint32_t(kPollPeriodMask));
}

void interrupts_count_idle_checks(uint32_t k)
{
    if (psx_netplay_active() != 0)
        s_skip_none += k;
    s_irq_path_entry += k;
    s_irq_path_fast_none += k;
    s_fast_maintenance += k;
    g_ls_suppress_record -= int32_t(std::min<uint64_t>(uint64_t(std::max(g_ls_suppress_record, 0)), k));
}

int psx_interrupt_delivery_needed(CPUState* cpu)
{
    if (s_defer_switch_pending != 0) {
        ++s_need_defer;
        return 1;
    }
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    if (psx_irq_pending_requests() == 0) {
        ++s_skip_none;
        return 0;
    }
    if ((sr & kSrIecIm2) != kSrIecIm2) {
        ++s_skip_sr;
        return 0;
    }
    if (post_exception_cooldown_until != 0 && psx_get_cycle_count() < post_exception_cooldown_until) {
        ++s_skip_cooldown;
        return 0;
    }
    if (in_exception != 0 && (exception_nest_depth > 1 || g_rfe_escape_pending != 0 || g_exc_escape_reason != 0)) {
        ++s_skip_nested;
        return 0;
    }
    ++s_need_irq;
    return 1;
}

int psx_interrupt_in_flight(const CPUState* cpu)
{
    if (in_exception != 0)
        return 1;
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    const uint32_t sr = cpu->cop0[kPsxCop0Sr];
    const bool hardware = psx_irq_pending_requests() != 0 && (sr & kSrIm2) != 0;
    return (sr & kSrIec) != 0 && (hardware || psx_irq_soft_requests(cpu) != 0) ? 1 : 0;
}

int psx_defer_switch_pending() { return s_defer_switch_pending != 0; }
int psx_irq_resume_context_snapshot_safe() { return g_cosim_dirty_pump_site == 0; }

uint32_t psx_last_irq_check_pc() { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc() { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle() { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks() { return total_checks; }
uint32_t psx_interrupt_fast_maintenance() { return s_fast_maintenance; }
uint64_t psx_exception_setjmp_epoch() { return g_exc_setjmp_epoch; }
uint16_t psx_interrupt_last_outcome() { return s_last; }

namespace {

// Writes one diagnostic value to an optional output.
template <typename T>
inline void put(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

}  // namespace

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint64_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry_blocks)
{
    const uint64_t now = psx_get_cycle_count();
    put(checks, total_checks);
    put(dispatches, dispatch_count);
    put(in_exc, in_exception);
    put(cooldown_left, post_exception_cooldown_until > now ? post_exception_cooldown_until - now : uint64_t(0));
    put(entries, exception_entries_total);
    put(reentry_blocks, exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested)
{
    put(need_defer, s_need_defer);
    put(need_irq, s_need_irq);
    put(skip_none, s_skip_none);
    put(skip_sr, s_skip_sr);
    put(skip_cooldown, s_skip_cooldown);
    put(skip_nested, s_skip_nested);
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* checks,
                                   uint64_t* eval, uint64_t* delivered)
{
    put(entry, s_irq_path_entry);
    put(fast_sr, s_irq_path_fast_sr);
    put(fast_none, s_irq_path_fast_none);
    put(checks, total_checks);
    put(eval, s_irq_path_eval);
    put(delivered, g_irq_deliver_count);
}
