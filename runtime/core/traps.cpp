/*
 * Handles the traps that generated guest code raises. A system call is served here when a0 is 1, 2
 * or 3; otherwise it becomes a CPU exception that runs the guest's own handler. Break, overflow
 * and misaligned access format a report on the stack and end in trap_crash, which does not return.
 */
#include "runtime/core/traps.h"

#include <cstdio>

#include "runtime/core/cop0_sr.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_scheduler.h"

namespace {

// The system calls the kernel serves itself, by the value of a0.
inline constexpr uint32_t kSyscallEnterCritical = 1;
inline constexpr uint32_t kSyscallExitCritical = 2;
inline constexpr uint32_t kSyscallChangeThread = 3;

inline constexpr uint32_t kSrExitCritical = 0x401;   // interrupt enable and IM2
// The exception code starts at bit 2 of Cause, so code 8, the MIPS system call, becomes 0x20.
inline constexpr uint32_t kCauseSyscall = 8 << 2;
inline constexpr uint32_t kRamExceptionVector = 0x80000080;
inline constexpr uint32_t kRomExceptionVector = 0xBFC00180;

// The game's callback table and mask word, shown by the misaligned-access report for diagnosis.
inline constexpr uint32_t kReportTableAddress = 0x800DFEE0;
// Eleven words are 0x2C bytes, so the table ends exactly at the mask word, 0x800DFF0C.
inline constexpr uint32_t kReportTableWords = 11;
inline constexpr uint32_t kReportMaskAddress = 0x800DFF0C;
inline constexpr int kRegS0 = 16, kRegS1 = 17, kRegS2 = 18;

inline constexpr size_t kShortReport = 128;
inline constexpr size_t kAccessReport = 1024;

}  // namespace

int32_t psx_syscall(CPUState* cpu, uint32_t /*code*/)
{
    uint32_t& sr = cpu->cop0[kPsxCop0Sr];
    const uint32_t a0 = cpu->gpr[kPsxRegA0];
    if (a0 == kSyscallEnterCritical) {
        // The old enable bit must reach v0 before the next line clears it: it tells the guest
        // whether interrupts were on.
        cpu->gpr[kPsxRegV0] = sr & kSrIec;
        sr &= ~kSrIec;
        g_pc0_reason = kPc0CriticalSection;
        cpu->pc = 0;
        return 0;
    }
    if (a0 == kSyscallExitCritical) {
        // Sets both bits whatever they were before. Nothing counts nested entries, so one exit
        // enables interrupts again after several enters.
        sr |= kSrExitCritical;
        cpu->gpr[kPsxRegV0] = 0;
        g_pc0_reason = kPc0CriticalSection;
        cpu->pc = 0;
        return 0;
    }
    if (a0 == kSyscallChangeThread)
        return psx_sched_change_thread(cpu);
    // An empty first word at the vector is taken as no handler installed, and the run halts with
    // the call number instead of dispatching into blank memory.
    if (cpu->read_word(kRamExceptionVector) == 0) {
        char message[kShortReport];
        std::snprintf(message, sizeof message, "SYSCALL %u with no handler @ PC=0x%08X", a0, cpu->pc);
        trap_crash(message);
    }
    // A system-call exception for the guest's own handler, run as a plain nested dispatch.
    cpu->cop0[kPsxCop0Epc] = cpu->pc;
    uint32_t& cause = cpu->cop0[kPsxCop0Cause];
    // Replaces the exception code alone; the other bits of Cause, such as the pending interrupts,
    // keep their values.
    cause = (cause & ~kCauseExcCode) | kCauseSyscall;
    // Read before the push below, because sr is a reference to the live register.
    const bool rom_vectors = (sr & kSrBev) != 0;
    sr = psx_sr_push(sr);
    psx_dispatch(cpu, rom_vectors ? kRomExceptionVector : kRamExceptionVector);
    // The guest's handler chooses where to resume, so the caller must go back to the dispatch loop
    // and not on to its next instruction.
    return 1;
}

void psx_break(CPUState* /*cpu*/, uint32_t code, uint32_t pc)
{
    char message[kShortReport];
    std::snprintf(message, sizeof message, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(message);
}

void psx_arith_overflow(CPUState* cpu)
{
    char message[kShortReport];
    std::snprintf(message, sizeof message, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(message);
}

void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc)
{
    // A report halts, so every report is the first.
    const int hit = 1;
    char report[kAccessReport];
    size_t used = 0;
    // snprintf returns the length it wanted, not what it wrote, so a cut line moves used only to
    // the terminator: at 1000 a result of 50 gives 1023. The next call then still has one byte of
    // room and cannot overrun.
    const auto append = [&](int n) {
        if (n > 0)
            used += size_t(n) < sizeof report - used ? size_t(n) : sizeof report - used - 1;
    };
    append(std::snprintf(report, sizeof report,
                         "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                         "  Callback table at 0x%08X:",
                         address, pc, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegV0], cpu->gpr[kPsxRegA0],
                         cpu->gpr[kPsxRegT9], hit, kReportTableAddress));
    for (uint32_t i = 0; i < kReportTableWords; ++i)
        append(std::snprintf(report + used, sizeof report - used, " [%u]=0x%08X", i,
                             cpu->read_word(kReportTableAddress + 4 * i)));
    append(std::snprintf(report + used, sizeof report - used, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                         cpu->read_word(kReportMaskAddress), cpu->gpr[kRegS0], cpu->gpr[kRegS1], cpu->gpr[kRegS2]));
    trap_crash(report);
}
