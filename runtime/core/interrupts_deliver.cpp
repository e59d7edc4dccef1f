// Delivery of an interrupt to the guest's exception handler as a nested dispatch, and the decision
// how the interrupted native code continues. Nothing in these frames owns a resource: the handler's
// return arrives by a long jump (interrupts_exception.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/device_events.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/guest_run_mode.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/interrupts_checks_internal.h"
#include "runtime/core/bus_dma.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/savestate_slots.h"
#include "runtime/core/session_hooks.h"
#include "runtime/core/debug_words.h"
#include "runtime/core/diag_word.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/exec_phase.h"

// Carries a pending interrupt into the guest's exception handler as a nested dispatch, then
// settles how the interrupted code goes on. A delivery opens a diagnostic record, puts COP0 into
// its exception state, picks an EPC, sets aside the registers and the enclosing frame's words, and
// runs the handler under its own jump buffer. It then puts the frame words back and weighs the
// escape reason, EPC and current thread to restore the registers or keep the handler's. Last come
// the cooldown and, if another thread became current, the switch. The frame words are global, so
// each one saved must be put back.
uint64_t g_irq_deliver_count = 0;
uint64_t g_cdrom_deliver_count = 0;
uint64_t g_irqctx_seq = 0;

namespace {

inline constexpr uint32_t kRomExceptionHandler = 0xBFC00180;
inline constexpr uint32_t kRamVectorWord0 = 0x80000080;
inline constexpr uint32_t kRamVectorWord1 = 0x80000084;
inline constexpr uint32_t kRtShift = 16;
inline constexpr uint32_t kRegFieldMask = 0x1F;
inline constexpr uint32_t kRomPhysLo = 0x1FC00000;
inline constexpr uint32_t kRomPhysHi = 0x1FC7FFFF;
inline constexpr uint32_t kRamPhysEnd = 0x200000;
inline constexpr uint32_t kKernelLowEnd = 0x10000;
inline constexpr uint32_t kPendingVblank = 1u << PSX_IRQ_VBLANK;
inline constexpr uint32_t kPendingCdrom = 1u << PSX_IRQ_CDROM;
inline constexpr uint32_t kPendingSio0 = 1u << PSX_IRQ_SIO0;
// A game variable each interrupt-context record keeps for diagnosis.
inline constexpr uint32_t kIrqCtxGameWord = 0x80079D44;
// Cycles before the next delivery: a handler that left the request as it found it, any other.
inline constexpr uint64_t kCooldownUnacknowledged = 8192;
inline constexpr uint64_t kCooldownDefault = 128;
inline constexpr int32_t kExecPhaseHandler = 3;

// Allocated by the first delivery and kept from then on; readers must expect null before that.
IrqContextRecord* s_irqctx_ring = nullptr;
IrqContextRecord s_irqctx_scratch;  // used only when the ring cannot be allocated

platform::EnvSwitch s_clear_latch_switch("PSX_EXC_CLEAR_RESUME_LATCH");
platform::EnvSwitch s_same_thread_switch("PSX_SAME_THREAD_RESTORE");
platform::EnvSwitch s_defer_switch_switch("PSX_DEFER_SWITCH");
int32_t s_clear_latch_policy = -1;  // read at the first delivery
int32_t s_same_thread_policy = -2;  // read at the first handler return; -1 automatic

IrqContextRecord* open_record()
{
    // A failed allocation is tried again at the next delivery; until one succeeds, each record
    // overwrites the scratch one.
    if (s_irqctx_ring == nullptr)
        s_irqctx_ring = static_cast<IrqContextRecord*>(std::calloc(kIrqContextRingSize, sizeof(IrqContextRecord)));
    // The mask stands in for a modulo, so the ring size must stay a power of two. The slot may
    // hold an old record, hence the clearing before the new sequence number goes in.
    IrqContextRecord* rec = s_irqctx_ring != nullptr ? &s_irqctx_ring[g_irqctx_seq & (kIrqContextRingSize - 1)]
                                                     : &s_irqctx_scratch;
    *rec = IrqContextRecord{};
    rec->seq = g_irqctx_seq++;
    return rec;
}

int32_t clear_latch_policy()
{
    if (s_clear_latch_policy < 0) {
        const std::string& text = s_clear_latch_switch.text();
        // No text means 1. Otherwise the number decides: "0" gives 0 and "2" gives 1, while text
        // that does not start with a number parses as 0 and so gives 0.
        s_clear_latch_policy = text.empty() ? 1 : int32_t(std::strtol(text.c_str(), nullptr, 10) != 0);
    }
    return s_clear_latch_policy;
}

int32_t same_thread_policy()
{
    if (s_same_thread_policy == -2) {
        const std::string& text = s_same_thread_switch.text();
        const long value = text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
        // Out-of-range numbers fall back to automatic: "3" stays 3, but "4" and "-2" become -1.
        // Storing -1 also marks the switch as read, since only -2 means unread.
        s_same_thread_policy = value < -1 || value > 3 ? -1 : int32_t(value);
    }
    if (s_same_thread_policy >= 0)
        return s_same_thread_policy;
    // The automatic choice is worked out at each call and not cached, so it follows netplay or the
    // self-check being turned on later.
    return psx_netplay_active() != 0 || psx_selfcheck_enabled() != 0 ? 3 : 1;
}

}  // namespace

// Pure decision without side effects beyond *same_flag. kRestore and kTop both bring the saved
// registers back, and kTop also has the PC chosen anew; kKeep leaves the CPU as the handler left
// it.
IrqResume interrupts_resume_decision(int32_t policy, uint32_t reason, bool same, bool returned, uint32_t epc,
                                     uint32_t* same_flag)
{
    const bool escaped = reason == kExcEscapeRfe || reason == kExcEscapeChangeThread;
    // With the sentinel as EPC there is no real address to return to, so an escape on the same
    // thread needs a resume PC from elsewhere.
    const bool top = epc == kPsxExceptionSentinel && same && escaped;
    *same_flag = 0;
    // Policy 3 goes by the escape reason and the thread alone and ignores whether the PC came back
    // to the EPC. A plain return with reason kExcEscapeNone therefore keeps the handler's
    // registers, where policy 1 would restore them.
    if (policy == 3) {
        if (escaped) {
            if (top || same)
                *same_flag = 1;
            return top ? IrqResume::kTop : same ? IrqResume::kRestore : IrqResume::kKeep;
        }
        return reason == kExcEscapeSentinel ? IrqResume::kRestore : IrqResume::kKeep;
    }
    // A sentinel reason that survived the handler restores under every policy, but leaves
    // *same_flag at 0.
    if (reason == kExcEscapeSentinel)
        return IrqResume::kRestore;
    if (policy != 0 && epc == 0)
        return IrqResume::kKeep;
    if (top) {
        *same_flag = 1;
        return IrqResume::kTop;
    }
    // Policy 1 accepts a return to the EPC even if the thread differs; policy 2 also wants the
    // same thread. Under policy 0 neither case applies, so only the sentinel and top cases above
    // restore.
    if ((policy == 1 && returned) || (policy == 2 && returned && same)) {
        *same_flag = 1;
        return IrqResume::kRestore;
    }
    return IrqResume::kKeep;
}

namespace {

// What a delivery can undo: the general registers with HI and LO. The PC and COP0 are not in it,
// so whoever restores must set those separately.
struct SavedRegs {
    uint32_t gpr[kPsxGprCount];
    uint32_t hi;
    uint32_t lo;
};

void restore_regs(CPUState* cpu, const SavedRegs& saved)
{
    std::memcpy(cpu->gpr, saved.gpr, sizeof cpu->gpr);
    cpu->hi = saved.hi;
    cpu->lo = saved.lo;
}

// The handler address, and the register the RAM vector's two instructions would leave it in.
uint32_t handler_address(CPUState* cpu, bool rom_vectors)
{
    if (rom_vectors)
        return kRomExceptionHandler;
    // The two vector words are read as a LUI and ADDIU pair that loads the handler address, and
    // the dispatch starts at that address instead of running the pair.
    const uint32_t w0 = cpu->read_word(kRamVectorWord0);
    const uint32_t w1 = cpu->read_word(kRamVectorWord1);
    // The low half is sign-extended as ADDIU does. With halves 0x8001 and 0x8C80 the sum is
    // 0x80010000 + 0xFFFF8C80 = 0x80008C80, not 0x80018C80.
    const uint32_t handler = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
    // Register 0 is hardwired to zero on MIPS and must not be written. The caller takes its
    // register copy before this call, so a later restore also undoes this write.
    const uint32_t reg = (w1 >> kRtShift) & kRegFieldMask;
    if (reg != 0)
        cpu->gpr[reg] = handler;
    return handler;
}

// Accepts an address the interrupted code can be resumed at: nonzero, word-aligned, and either in
// main RAM or in ROM with a dispatch target. RAM addresses are not tested for a target here.
bool usable_epc(uint32_t candidate)
{
    if (candidate == 0 || (candidate & 3) != 0)
        return false;
    const uint32_t phys = psx_phys(candidate);
    return (phys >= kRomPhysLo && phys <= kRomPhysHi && psx_is_dispatchable(candidate)) || phys < kRamPhysEnd;
}

// Runs the handler under the delivery frame's jump buffer until it returns or unwinds with status 1;
// each context-restore unwind (status 2) dispatches again at the CPU's resume PC.
__attribute__((noinline)) void run_handler(CPUState* cpu, uint32_t handler, IrqContextRecord* rec)
{
    // Both locals are volatile because a non-volatile local changed between setjmp and longjmp has
    // an indeterminate value after the jump.
    volatile uint32_t target = handler;
    volatile bool again = true;
    while (again) {
        // Each pass arms the buffer again in this frame, which must stay live while the handler
        // runs. setjmp stands directly in the switch because standard C allows its result only in
        // a few such contexts.
        switch (setjmp(exception_jmpbuf)) {
        case 0:
            psx_dispatch(cpu, target);
            again = false;
            break;
        case kExcUnwindRfe:
            // The jump skips the returns of the abandoned dispatches, so the depth goes back by
            // hand to the zero the handler started with.
            g_psx_dispatch_depth = 0;
            debug_server_log_restore_event(4, cpu->pc, kExcUnwindRfe);
            again = false;
            break;
        default:
            ++rec->restore_unwinds;
            g_psx_dispatch_depth = 0;
            debug_server_log_restore_event(3, cpu->pc, kExcUnwindContextRestore);
            // A context restore has put a new PC in the CPU; the handler's work goes on from there
            // under a freshly armed buffer.
            target = cpu->pc;
            break;
        }
    }
}

// The handler switched threads: switch now, defer the switch, or leave it (false: the check lowers
// the record-suppression counter again).
bool switch_after_delivery(CPUState* cpu, const SavedRegs& saved, uint32_t sr_before, uint32_t entry_tcb,
                           uint32_t exit_tcb, uint32_t epc)
{
    if (g_overlay_cache_hooks.shadow_native_thread_switch_bail() != 0)
        return true;
    // A nonzero depth means native frames of the interrupted code are still on the stack, and an
    // immediate escape to the scheduler would abandon them.
    const bool nested_frames = g_psx_dispatch_depth != 0 || g_call_unit_depth != 0;
    // Deferring means resuming at the EPC first, so the EPC must be aligned, dispatchable and at
    // physical 0x10000 or above. If one condition fails, the switch happens at once.
    if (s_defer_switch_switch.on(true) && psx_phys(epc) >= kKernelLowEnd && nested_frames && (epc & 3) == 0 &&
        psx_is_dispatchable(epc)) {
        // The CPU goes back to the state before the interrupt, including SR from before the
        // exception push, and the entry thread becomes current again. The from and to pair keeps
        // the handler's choice for later.
        restore_regs(cpu, saved);
        cpu->cop0[kPsxCop0Sr] = sr_before;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, entry_tcb);
        s_defer_switch_from = entry_tcb;
        s_defer_switch_target = exit_tcb;
        s_defer_switch_pending = 1;
        s_compiled_interrupt_resume_pc = 0;
        debug_server_log_thread_event(31, cpu, entry_tcb, exit_tcb, cpu->pc);
        return false;
    }
    debug_server_log_thread_event(30, cpu, entry_tcb, exit_tcb, cpu->pc);
    // Cleared before the escape because control does not come back from the scheduler call below.
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_sched_escape_to_loop(kSchedSwitched, exit_tcb, 0);
}

}  // namespace

bool interrupts_deliver(CPUState* cpu, uint32_t hint)
{
    // These are references into COP0, so later assignments change the guest's registers directly,
    // and sr read after the handler shows what the handler left there.
    uint32_t& sr = cpu->cop0[kPsxCop0Sr];
    uint32_t& cause = cpu->cop0[kPsxCop0Cause];
    const uint32_t pending = psx_irq_pending_requests();

    s_last = kIrqOutcomeDelivered;
    event_ring_record_aux(kEventDelivery, 0, hint);
    ++g_irq_deliver_count;
    if ((pending & kPendingVblank) != 0)
        diag_word_store(g_vblank_deliver_count, g_vblank_deliver_count + 1);  // the freeze watch reads it
    if ((pending & kPendingCdrom) != 0)
        ++g_cdrom_deliver_count;

    IrqContextRecord* rec = open_record();
    rec->cycle = psx_get_cycle_count();
    rec->frame = uint32_t(debug_frame_count());
    rec->i_stat = i_stat;
    rec->i_mask = i_mask;
    rec->sr = sr;
    rec->game_word = cpu->read_word(kIrqCtxGameWord);
    rec->cdrom_dma_active = uint32_t(g_psx_device_events.dma.cdrom_transfer_active());
    rec->vblank = pending & kPendingVblank;
    rec->dma_depth = uint32_t(g_dma_exec_depth);

    if (g_ls_mode == kLsModeRecord)
        g_lockstep_recorder.exception_entry();
    // Kept to tell later whether the handler acknowledged anything.
    const uint32_t istat_at_entry = i_stat;
    // A nested delivery must leave the flag set for the one around it, so the old value is put
    // back at the end instead of 0.
    const uint32_t was_in_exception = in_exception;
    ++exception_nest_depth;
    ++exception_entries_total;
    // Exception code 0 means an interrupt on MIPS, so clearing the field is enough.
    cause &= ~kCauseExcCode;
    in_exception = 1;
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    const uint32_t sr_before = sr;
    sr = psx_sr_push(sr);

    // The caller's hint comes first. The CPU's own PC is used only without a hint and while a
    // top-level resume is active; otherwise the candidate stays 0 and leads to the sentinel.
    uint32_t candidate = hint;
    if (candidate == 0 && psx_scheduler_top_level_resume_active() != 0)
        candidate = cpu->pc;
    uint32_t epc = candidate;
    if (usable_epc(candidate)) {
        g_exc_escape_reason = kExcEscapeNone;
    } else {
        // Without a usable address the handler gets the sentinel as EPC, with a zero word there,
        // which is a MIPS no-op. The reason starts as sentinel and changes only if the handler
        // leaves for another PC.
        cpu->write_word(kPsxExceptionSentinel, 0);
        epc = kPsxExceptionSentinel;
        g_exc_escape_reason = kExcEscapeSentinel;
    }
    cpu->cop0[kPsxCop0Epc] = epc;
    g_exception_real_epc = epc;
    rec->candidate_pc = candidate;
    rec->epc = epc;
    rec->sp = cpu->gpr[kPsxRegSp];
    rec->pump_site = uint32_t(g_cosim_dirty_pump_site);

    SavedRegs saved;
    // Copied before handler_address, which may load a guest register. The thread is also read now,
    // since the handler can change it.
    std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
    saved.hi = cpu->hi;
    saved.lo = cpu->lo;
    const uint32_t entry_tcb = interrupts_current_tcb();
    const uint32_t handler = handler_address(cpu, (sr_before & kSrBev) != 0);

    // From here the enclosing frame's words are set aside and replaced. The owner becomes the
    // running fiber, whose stack holds the new jump buffer, so unwinds begun on other fibers are
    // sent here.
    PsxFiber* const saved_owner = g_exception_owner_fiber;
    const int32_t saved_parked = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    g_exception_owner_fiber = psx_fiber_current();
    if (g_psx_call_bail != 0) {
        g_psx_call_bail = 0;
        ++g_psx_bail_anomaly;
    }
    const uint32_t saved_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const bool clear_latch = clear_latch_policy() != 0;
    const uint32_t saved_safe_resume = g_dirty_safe_resume_pc;
    if (clear_latch)
        g_dirty_safe_resume_pc = 0;
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseHandler;
    const int32_t saved_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    jmp_buf saved_jmpbuf;
    std::memcpy(saved_jmpbuf, exception_jmpbuf, sizeof saved_jmpbuf);
    const uint64_t saved_frame_epoch = g_exc_frame_epoch;
    // The counter only grows while the frame epoch is put back afterwards. If both are 7, this
    // delivery makes them 8; afterwards the frame is 7 again and the next delivery takes 9.
    g_exc_frame_epoch = ++g_exc_setjmp_epoch;

    run_handler(cpu, handler, rec);

    // Put back before later steps that may leave this function, so that an unwind meant for the
    // enclosing delivery finds its own buffer, owner and epoch.
    g_exception_owner_fiber = saved_owner;
    g_pending_exception_longjmp = saved_parked;
    std::memcpy(exception_jmpbuf, saved_jmpbuf, sizeof saved_jmpbuf);
    g_exc_frame_epoch = saved_frame_epoch;
    g_dirty_interp_active = saved_interp_active;
    if (clear_latch)
        g_dirty_safe_resume_pc = saved_safe_resume;
    g_exec_phase = saved_phase;
    g_psx_dispatch_depth = saved_depth;

    // How the interrupted code continues.
    const uint32_t exit_tcb = interrupts_current_tcb();
    const bool same = entry_tcb != 0 && entry_tcb == exit_tcb;
    const uint32_t reason = g_exc_escape_reason;
    const uint32_t real_epc = g_exception_real_epc;
    // Compares physical addresses, so a segment difference does not count: 0x80010000 ^ 0x00010000
    // leaves only 0x80000000, whose physical part is 0.
    const bool returned = psx_phys(cpu->pc ^ real_epc) == 0;
    uint32_t same_flag = 0;
    const IrqResume outcome =
        interrupts_resume_decision(same_thread_policy(), reason, same, returned, real_epc, &same_flag);
    // Recorded before the restore below; afterwards the exit values would equal the saved ones.
    rec->v0_exit = cpu->gpr[kPsxRegV0];
    rec->v0_saved = saved.gpr[kPsxRegV0];
    rec->v1_exit = cpu->gpr[kPsxRegV0 + 1];
    rec->v1_saved = saved.gpr[kPsxRegV0 + 1];
    rec->ra_exit = cpu->gpr[kPsxRegRa];
    rec->ra_saved = saved.gpr[kPsxRegRa];
    if (outcome != IrqResume::kKeep)
        restore_regs(cpu, saved);
    if (outcome == IrqResume::kTop) {
        // Outside a top-level resume the PC becomes 0. Within one, the armed resume PC wins over
        // the PC of the last check, and with neither set the handler's PC stays.
        if (psx_scheduler_top_level_resume_active() == 0)
            cpu->pc = 0;
        else if (s_compiled_interrupt_resume_pc != 0)
            cpu->pc = s_compiled_interrupt_resume_pc;
        else if (s_last_interrupt_check_pc != 0)
            cpu->pc = s_last_interrupt_check_pc;
    }
    rec->exit_pc = cpu->pc;
    rec->escape_reason = reason;
    rec->same_thread = same_flag;
    rec->restored = outcome != IrqResume::kKeep;

    // Close the delivery.
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = kExcEscapeNone;
    // Interrupts still disabled are taken to mean that the handler ended without its RFE, so the
    // push made at entry is undone here.
    if ((sr & kSrIec) == 0)
        sr = psx_sr_pop(sr);
    if (exception_nest_depth > 0)
        --exception_nest_depth;
    in_exception = was_in_exception;
    const bool top_level = was_in_exception == 0;
    // Polled only at the outermost level, once the interrupted thread's registers are back and SR
    // and the exception flag are settled.
    if (top_level && outcome != IrqResume::kKeep && same && psx_hle_scheduler_enabled() != 0)
        g_savestate_poll_hooks.poll_irq_return(cpu, real_epc);
    const uint64_t now = psx_get_cycle_count();
    const uint32_t still_pending = psx_irq_pending_requests();
    const bool sio0_acknowledged = (istat_at_entry & kPendingSio0) != 0 && (i_stat & kPendingSio0) == 0;
    // An unchanged i_stat with a request still pending would deliver again at once, so it waits
    // longest: at cycle 100000 until 108192, against 100128 by default. Serial port requests,
    // pending or just acknowledged, get no wait.
    if (still_pending != 0 && i_stat == istat_at_entry)
        post_exception_cooldown_until = now + kCooldownUnacknowledged;
    else if ((still_pending & kPendingSio0) != 0 || sio0_acknowledged)
        post_exception_cooldown_until = 0;
    else
        post_exception_cooldown_until = now + kCooldownDefault;
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;

    // Switches only from the outermost delivery and only to a thread whose control block, by its
    // first word, is in use.
    if (top_level && psx_hle_scheduler_enabled() != 0 && entry_tcb != 0 && exit_tcb != 0 && entry_tcb != exit_tcb &&
        cpu->read_word(exit_tcb) == kTcbStatusInUse)
        return switch_after_delivery(cpu, saved, sr_before, entry_tcb, exit_tcb, real_epc);
    return false;
}

const IrqContextRecord* interrupts_irqctx_ring() { return s_irqctx_ring; }
uint64_t interrupts_irqctx_seq() { return g_irqctx_seq; }

void interrupts_log_last_vblank_irqctx(const char* tag)
{
    if (s_irqctx_ring == nullptr)
        return;
    // Before the ring has filled, only the records written so far are visited: with a sequence of
    // 3, records 2, 1 and 0. The bound also keeps the subtraction below from going under zero.
    const uint64_t count = g_irqctx_seq < kIrqContextRingSize ? g_irqctx_seq : kIrqContextRingSize;
    for (uint64_t back = 1; back <= count; ++back) {
        const IrqContextRecord& r = s_irqctx_ring[(g_irqctx_seq - back) & (kIrqContextRingSize - 1)];
        if (r.vblank == 0)
            continue;
        std::fprintf(stderr,
                     "corvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     tag != nullptr ? tag : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle), r.restored, r.same_thread, r.escape_reason, r.exit_pc,
                     r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        std::fflush(stderr);
        // Stops at the newest vblank record; without one nothing is printed.
        return;
    }
}
