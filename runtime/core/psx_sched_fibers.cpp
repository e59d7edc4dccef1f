// ChangeThread under the fiber scheduler: each guest thread runs on a host fiber of its own, created
// on demand and reused while its thread lives. Unwinds never cross fiber stacks: one requested on a
// fiber that does not own its jump buffer is parked, and the owner finishes it when it runs again.
#include <cstdlib>

#include "platform/env_switch.h"
#include "runtime/core/bus_recorders.h"
#include "runtime/core/dispatch_state.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_exception.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/psx_scheduler_internal.h"
#include "runtime/core/trap_crash.h"
#include "runtime/core/debug_words.h"

namespace {

// Switches guest threads by switching host fibers, with a table that ties a TCB to the fiber
// holding its native stack. A switch records the running fiber under the current TCB, saves that
// context, finds or creates the target's fiber, links it back to the caller and jumps over. A new
// fiber restores its TCB and dispatches until the guest code returns, then goes back along that
// link. A fiber that is switched back to continues after its own switch call, where parked unwinds
// are finished before the old context is used again.
inline constexpr uint32_t kHostThreadSlots = 32;
inline constexpr size_t kKiB = 1024;
inline constexpr long kDefaultStackKiB = 1024;
inline constexpr long kMinimumStackKiB = 256;

struct HostThreadSlot {
    uint32_t tcb;
    PsxFiber* fiber;
    // The fiber and TCB that last switched into this one. A switch rewrites both, so an ended
    // thread goes back to its latest caller, not to its first.
    PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t in_use;
    // 0 for the converted main fiber, which must not be destroyed; 1 for a fiber created here.
    uint32_t owned;
    // The next switch to this TCB must start on a new fiber, because the old stack has ended or
    // its thread was freed.
    uint32_t finished;
};

HostThreadSlot s_host_threads[kHostThreadSlots];
PsxFiber* s_main_fiber = nullptr;
platform::EnvSwitch s_stack_switch("PSX_FIBER_STACK_KB");
size_t s_stack_bytes = 0;  // read at the first fiber creation

// An empty switch gives 1024 KiB. Text without a leading number, or a number below the minimum,
// gives 256 KiB: 512 yields 524288 bytes and 100 yields 262144. The minimum keeps the result from
// being 0, which marks the size as not read yet.
size_t fiber_stack_bytes()
{
    if (s_stack_bytes == 0) {
        const std::string& text = s_stack_switch.text();
        long kib = kDefaultStackKiB;
        if (!text.empty()) {
            char* end = nullptr;
            kib = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || kib < kMinimumStackKiB)
                kib = kMinimumStackKiB;
        }
        s_stack_bytes = size_t(kib) * kKiB;
    }
    return s_stack_bytes;
}

[[noreturn]] void table_full() { trap_crash("BIOS thread fiber table full"); }

HostThreadSlot* slot_holding(uint32_t tcb)
{
    for (HostThreadSlot& slot : s_host_threads)
        if (slot.in_use != 0 && slot.tcb == tcb)
            return &slot;
    return nullptr;
}

// The slot comes back zeroed and still not in use. The caller has to claim it before asking for
// another, or the same slot is handed out twice.
HostThreadSlot* free_slot()
{
    for (HostThreadSlot& slot : s_host_threads)
        if (slot.in_use == 0) {
            slot = HostThreadSlot{};
            return &slot;
        }
    table_full();
}

// The unwinds parked for this fiber, finished now that it runs again.
void finish_parked_unwinds()
{
    // Only the main fiber may jump, since the buffer describes a frame on its stack. The flag is
    // cleared first because longjmp does not come back.
    if (s_sched_unwind_parked != 0 && psx_fiber_current() == s_main_fiber) {
        s_sched_unwind_parked = 0;
        longjmp(g_scheduler_jmpbuf, 1);
    }
}

void thread_fiber_entry(void* parameter)
{
    HostThreadSlot* slot = static_cast<HostThreadSlot*>(parameter);
    CPUState* cpu = slot->cpu;
    debug_server_log_thread_event(10, cpu, psx_sched_current_tcb(cpu), slot->tcb, 0);
    psx_sched_set_current_tcb(cpu, slot->tcb);
    const uint32_t pc = psx_restore_context_from_tcb(cpu, slot->tcb);
    if (pc == kPsxExceptionSentinel)
        psx_sched_sentinel_fatal(slot->tcb, "thread_fiber_entry dispatch");
    g_pc0_reason = 0;
    // A new stack holds no dispatch frames.
    g_psx_dispatch_depth = 0;
    // A thread switch inside the guest code suspends this call on the fiber's stack; it returns
    // only when the guest code itself ends.
    if (pc != 0)
        psx_dispatch(cpu, pc);
    debug_server_log_thread_event(in_exception != 0 ? 26 : 13, cpu, psx_sched_current_tcb(cpu), slot->tcb,
                                  g_pc0_reason);
    debug_server_log_thread_event(11, cpu, psx_sched_current_tcb(cpu), slot->tcb, pc);
    // Set before leaving, as nothing is left to run on this stack.
    slot->finished = 1;
    if (slot->return_fiber != nullptr) {
        if (psx_sched_tcb_valid(cpu, slot->return_tcb)) {
            psx_sched_set_current_tcb(cpu, slot->return_tcb);
            psx_restore_context_from_tcb(cpu, slot->return_tcb);
        }
        debug_server_log_thread_event(12, cpu, slot->tcb, slot->return_tcb, 0);
        psx_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

}  // namespace

PsxFiber* psx_sched_main_fiber() { return s_main_fiber; }

// The running fiber is spared because its stack cannot be freed while in use, but its slot is
// cleared like the others.
void psx_sched_discard_thread_fibers()
{
    for (HostThreadSlot& slot : s_host_threads) {
        if (slot.owned != 0 && slot.fiber != psx_fiber_current())
            psx_fiber_destroy(slot.fiber);
        slot = HostThreadSlot{};
    }
}

int32_t psx_sched_change_thread_fiber(CPUState* cpu)
{
    const uint32_t current = psx_sched_current_tcb(cpu);
    const uint32_t target = cpu->gpr[kPsxRegA1];
    debug_server_log_thread_event(20, cpu, current, target, cpu->pc);
    if (g_ds_recording != 0)
        g_data_shard_recorder.thread_switch();
    debug_server_log_thread_event(3, cpu, current, target, 0);
    if (!psx_sched_tcb_valid(cpu, current) || !psx_sched_tcb_valid(cpu, target)) {
        debug_server_log_thread_event(4, cpu, current, target, 0);
        return psx_sched_return_to_current(cpu);
    }
    if (target == current) {
        debug_server_log_thread_event(5, cpu, target, target, cpu->gpr[kPsxRegRa]);
        g_pc0_reason = kPc0ChangeThreadSelf;
        cpu->pc = 0;
        return 0;
    }
    if (g_overlay_cache_hooks.shadow_native_thread_switch_bail() != 0)
        return 1;
    if (s_main_fiber == nullptr) {
        s_main_fiber = psx_fiber_convert_thread();
        if (s_main_fiber == nullptr)
            trap_crash("psx_fiber_convert_thread failed");
    }
    PsxFiber* const running = psx_fiber_current();
    // The slot is rewritten for the fiber now running and keeps its return link. Claiming it here
    // also stops the later free_slot call from giving the same slot to the target.
    HostThreadSlot* mine = slot_holding(current);
    if (mine == nullptr)
        mine = free_slot();
    *mine = HostThreadSlot{current, running, mine->return_fiber, mine->return_tcb, cpu, 1, running != s_main_fiber, 0};

    bool saved = false;
    const uint32_t status = cpu->read_word(current);
    // The resume PC is ra, so the thread later continues where its ChangeThread call returns to.
    if (status == kTcbStatusInUse) {
        psx_save_context_to_tcb(cpu, current, cpu->gpr[kPsxRegRa]);
        saved = true;
    } else {
        // A freed TCB may be given to a new thread, which must not continue on this old stack.
        if (status == kTcbStatusFree)
            mine->finished = 1;
        debug_server_log_thread_event(6, cpu, current, target, 0);
    }

    HostThreadSlot* theirs = slot_holding(target);
    if (cpu->read_word(target) != kTcbStatusInUse) {
        debug_server_log_thread_event(7, cpu, current, target, 0);
        return psx_sched_return_to_current(cpu);
    }
    if (theirs == nullptr) {
        theirs = free_slot();
        theirs->in_use = 1;
    }
    if (theirs->fiber != nullptr && theirs->finished != 0) {
        if (theirs->owned != 0 && theirs->fiber != running)
            psx_fiber_destroy(theirs->fiber);
        theirs->fiber = nullptr;
        theirs->finished = 0;
    }
    if (theirs->fiber == nullptr) {
        *theirs = HostThreadSlot{target, nullptr, nullptr, 0, cpu, 1, 1, 0};
        theirs->fiber = psx_fiber_create(fiber_stack_bytes(), thread_fiber_entry, theirs);
        if (theirs->fiber == nullptr)
            trap_crash("psx_fiber_create failed for BIOS thread");
    }
    theirs->return_tcb = current;
    theirs->return_fiber = mine->fiber;

    psx_sched_set_current_tcb(cpu, target);
    psx_restore_context_from_tcb(cpu, target);
    debug_server_log_thread_event(8, cpu, current, target, 0);
    // Each stack keeps its own dispatch nesting.
    const int32_t depth = g_psx_dispatch_depth;
    // The depth waits on this fiber's stack: with 3 here, a new thread starts at 0 and 3 is put
    // back on return.
    psx_fiber_switch(theirs->fiber);
    g_psx_dispatch_depth = depth;

    // Has to precede the restore: with a loop unwind parked this does not return on the main
    // fiber, and the loop picks the context.
    finish_parked_unwinds();
    // All threads share one CPUState, so the registers now hold another thread's values until this
    // thread's saved ones are loaded again.
    if (saved && psx_sched_tcb_valid(cpu, current)) {
        psx_sched_set_current_tcb(cpu, current);
        psx_restore_context_from_tcb(cpu, current);
    }
    psx_exception_finish_parked_unwind();
    debug_server_log_thread_event(9, cpu, target, current, 0);
    g_pc0_reason = kPc0FiberCameBack;
    cpu->pc = 0;
    return 0;
}
