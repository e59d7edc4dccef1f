// The guest kernel's thread control blocks: the current one, validity against the table, context
// save and restore with their ring, and ChangeThread under the high-level scheduler.
#include <cstdio>

#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_exception.h"
#include "runtime/core/interrupts_checks_internal.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/psx_scheduler_internal.h"
#include "runtime/core/trap_crash.h"
#include "runtime/core/debug_words.h"

// Moves register contexts between the one CPUState and the TCBs in guest RAM, and performs the
// switch that unwinds to the scheduler loop. A switch checks both TCBs against the kernel's table,
// saves the current context, points the kernel's current-thread cell at the target and escapes;
// the loop then restores whatever that cell names. Requests that cannot be carried out fall back
// to the context already stored in the current TCB. Saves, restores and switches leave records in
// two rings for diagnosis.
ThreadCtxRecord g_thread_ctx_ring[kSchedRingSize];
uint64_t g_thread_ctx_ring_seq = 0;
SchedEscapeRecord g_sched_escape_ring[kSchedRingSize];
uint64_t g_sched_escape_seq = 0;

namespace {

inline constexpr int kRegK0 = 26;
inline constexpr uint8_t kCtxSaved = 0;
inline constexpr uint8_t kCtxRestored = 1;
inline constexpr size_t kSentinelMessage = 160;

// Registers are consecutive words, so sp, register 29, lies 116 bytes after kTcbRegs.
inline uint32_t tcb_reg_address(uint32_t tcb, int n) { return tcb + kTcbRegs + 4 * uint32_t(n); }

void ctx_ring_append(uint8_t direction, uint32_t tcb, uint32_t resume_pc, const CPUState* cpu)
{
    // The ring size is a power of two, so the mask wraps the index: record 256 overwrites record
    // 0, while the sequence number keeps counting.
    ThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & (kSchedRingSize - 1)];
    r = ThreadCtxRecord{uint32_t(g_thread_ctx_ring_seq), uint32_t(debug_frame_count()), direction, tcb, resume_pc,
                        cpu->gpr[kPsxRegSp], cpu->gpr[kPsxRegRa], cpu->cop0[kPsxCop0Sr], cpu->cop0[kPsxCop0Epc]};
    ++g_thread_ctx_ring_seq;
}

}  // namespace

void psx_sched_escape_ring_append(uint32_t from, uint32_t to, const CPUState* cpu)
{
    SchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & (kSchedRingSize - 1)];
    r = SchedEscapeRecord{uint32_t(g_sched_escape_seq), uint32_t(debug_frame_count()), kSchedSwitched, from, to, 0, cpu->pc,
                          cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegSp]};
    ++g_sched_escape_seq;
}

void psx_sched_sentinel_fatal(uint32_t tcb, const char* where)
{
    char message[kSentinelMessage];
    std::snprintf(message, sizeof message, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  kPsxExceptionSentinel, tcb, where);
    trap_crash(message);
}

// Two reads are needed: the fixed address holds a pointer to a cell, and the cell holds the TCB
// address. A null pointer gives 0, which callers treat as no current thread.
uint32_t psx_sched_current_tcb(CPUState* cpu)
{
    const uint32_t p = cpu->read_word(kTcbCurrentPtrAddress);
    return p == 0 ? 0 : cpu->read_word(p);
}

void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb)
{
    const uint32_t p = cpu->read_word(kTcbCurrentPtrAddress);
    if (p != 0)
        cpu->write_word(p, tcb);
}

// The unsigned subtraction covers both bounds. With base 0x1000, a tcb of 0x0FFC gives 0xFFFFFFFC
// and fails the size test, as does the first address past the end. The remainder rejects addresses
// inside an entry.
int psx_sched_tcb_in_table(uint32_t table_base, uint32_t table_size, uint32_t tcb)
{
    return table_base != 0 && table_size != 0 && tcb - table_base < table_size && (tcb - table_base) % kTcbSize == 0;
}

int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb)
{
    return psx_sched_tcb_in_table(cpu->read_word(kTcbTableBaseAddress), cpu->read_word(kTcbTableSizeAddress), tcb);
}

void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc)
{
    // Checked before the first write, so the TCB is still as it was when the halt reports it.
    if (resume_pc == kPsxExceptionSentinel)
        psx_sched_sentinel_fatal(tcb, "save_context_to_tcb");
    // Register 0 is constant, and k0 is left out because a restore fills it with the resume PC.
    for (int n = 1; n < kPsxGprCount; ++n)
        if (n != kRegK0)
            cpu->write_word(tcb_reg_address(tcb, n), cpu->gpr[n]);
    cpu->write_word(tcb + kTcbResumePc, resume_pc);
    cpu->write_word(tcb + kTcbHi, cpu->hi);
    cpu->write_word(tcb + kTcbLo, cpu->lo);
    // SR is stored pushed because a restore pops it; without the push, a save and restore would
    // shift the mode bits.
    cpu->write_word(tcb + kTcbSr, psx_sr_push(cpu->cop0[kPsxCop0Sr]));
    cpu->write_word(tcb + kTcbCause, cpu->cop0[kPsxCop0Cause]);
    ctx_ring_append(kCtxSaved, tcb, resume_pc, cpu);
    debug_server_log_thread_event(1, cpu, tcb, tcb, resume_pc);
}

void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc)
{
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

// Returns the resume PC without writing cpu->pc; a caller that continues there has to set it. SR
// comes back popped.
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb)
{
    for (int n = 1; n < kPsxGprCount; ++n)
        if (n != kRegK0)
            cpu->gpr[n] = cpu->read_word(tcb_reg_address(tcb, n));
    cpu->hi = cpu->read_word(tcb + kTcbHi);
    cpu->lo = cpu->read_word(tcb + kTcbLo);
    cpu->cop0[kPsxCop0Sr] = psx_sr_pop(cpu->read_word(tcb + kTcbSr));
    cpu->cop0[kPsxCop0Cause] = cpu->read_word(tcb + kTcbCause);
    // The Cause just loaded dates from the save, so its interrupt bit has to be brought up to date
    // with the controller.
    psx_irq_refresh_cause_ip2();
    // The kernel's own return path jumps through k0.
    const uint32_t pc = cpu->read_word(tcb + kTcbResumePc);
    cpu->gpr[kRegK0] = pc;
    if (pc == kPsxExceptionSentinel)
        psx_sched_sentinel_fatal(tcb, "restore_context_from_tcb");
    ctx_ring_append(kCtxRestored, tcb, pc, cpu);
    debug_server_log_thread_event(2, cpu, psx_sched_current_tcb(cpu), tcb, pc);
    return pc;
}

int32_t psx_sched_return_to_current(CPUState* cpu)
{
    uint32_t& sr = cpu->cop0[kPsxCop0Sr];
    const uint32_t t = psx_sched_current_tcb(cpu);
    // With no current thread there is no TCB to load, so this acts as a return from exception: SR
    // is popped in place and execution goes on at EPC. Low SR bits 0x34 become 0x3D.
    if (t == 0) {
        // Bits 4 and 5 stay as they are in this pop.
        sr = (sr & ~kSrModePopped) | ((sr >> 2) & kSrModePopped);
        cpu->pc = cpu->cop0[kPsxCop0Epc];
        return 1;
    }
    // Unlike the restore above, this also loads k0 from the TCB, leaves Cause alone and writes
    // cpu->pc itself.
    for (int n = 1; n < kPsxGprCount; ++n)
        cpu->gpr[n] = cpu->read_word(tcb_reg_address(t, n));
    cpu->hi = cpu->read_word(t + kTcbHi);
    cpu->lo = cpu->read_word(t + kTcbLo);
    cpu->pc = cpu->read_word(t + kTcbResumePc);
    sr = psx_sr_pop(cpu->read_word(t + kTcbSr));
    // Inside an exception the handler's native frames must be dropped too. The reason and the flag
    // are set first, since the jump leaves this function for good.
    if (in_exception != 0) {
        g_exc_escape_reason = kExcEscapeChangeThread;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

namespace {

// Comes back only when no switch happens. The refusals and the bail are tested before the first
// save, so they leave the current TCB's stored context untouched.
int32_t change_thread_hle(CPUState* cpu, uint32_t current, uint32_t target)
{
    debug_server_log_thread_event(3, cpu, current, target, 0);
    if (!psx_sched_tcb_valid(cpu, current) || !psx_sched_tcb_valid(cpu, target)) {
        debug_server_log_thread_event(4, cpu, current, target, 0);
        return psx_sched_return_to_current(cpu);
    }
    if (target == current) {
        debug_server_log_thread_event(5, cpu, target, target, cpu->gpr[kPsxRegRa]);
        return 0;
    }
    if (cpu->read_word(target) != kTcbStatusInUse) {
        debug_server_log_thread_event(7, cpu, current, target, 0);
        return psx_sched_return_to_current(cpu);
    }
    if (g_overlay_cache_hooks.shadow_native_thread_switch_bail() != 0)
        return 1;
    // A thread that is no longer in use has no context worth keeping, so its TCB is not written.
    if (cpu->read_word(current) == kTcbStatusInUse)
        psx_save_context_to_tcb(cpu, current, cpu->gpr[kPsxRegRa]);
    psx_sched_set_current_tcb(cpu, target);
    // Lets the loop go back to this thread if the target's code ends without switching again.
    g_sched_return_tcb = current;
    psx_sched_escape_ring_append(current, target, cpu);
    debug_server_log_thread_event(8, cpu, current, target, 0);
    if (parity_trace_is_armed() != 0)
        parity_trace_record(kParityYield, cpu->pc, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegSp], target,
                            parity_cpu_read_word, cpu);
    // The loop finds the target through the current-thread cell written above; the target passed
    // here is only a record.
    psx_sched_escape_to_loop(kSchedSwitched, target, 0);
}

}  // namespace

int32_t psx_sched_change_thread(CPUState* cpu)
{
    const uint32_t current = psx_sched_current_tcb(cpu);
    const uint32_t target = cpu->gpr[kPsxRegA1];
    // Inside an exception the requested target is not switched to, under either scheduler: the
    // context stored in the current TCB is resumed.
    if (in_exception != 0) {
        debug_server_log_thread_event(24, cpu, current, target, cpu->pc);
        return psx_sched_return_to_current(cpu);
    }
    if (psx_hle_scheduler_enabled() == 0)
        return psx_sched_change_thread_fiber(cpu);
    debug_server_log_thread_event(20, cpu, current, target, cpu->pc);
    return change_thread_hle(cpu, current, target);
}
