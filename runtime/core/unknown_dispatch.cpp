/*
 * Decides what becomes of a guest address that has no translated code to run. The cases are tried
 * in a fixed order: null, the exception-return sentinel, one quiet kernel address, misaligned
 * targets, regions that cannot be fetched from, and trampolines decoded from guest words. The
 * decoder reads memory at the target, so the alignment and fetch checks must come before it. What
 * remains is recorded in the unknown-dispatch ring and then halts the program, or ends the run if
 * the environment switch is off.
 */
#include "runtime/core/unknown_dispatch.h"

#include <cstdio>

#include "platform/env_switch.h"
#include "runtime/core/guest_exception.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"
#include "runtime/core/unknown_dispatch_ring.h"
#include "runtime/core/fatal_halt.h"

namespace {

inline constexpr uint32_t kQuietKey = 0xE10;  // inside the kernel routine at 0xDF0
inline constexpr uint32_t kPc0ReasonUnknownDispatch = 4;

int32_t s_fail_fast = -1;  // -1 until PSX_FAIL_FAST_UNKNOWN_DISPATCH is read
platform::EnvSwitch s_fail_fast_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH");

// Instruction fields.
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t imm(uint32_t w) { return w & 0xFFFF; }
// Sign-extends to 32 bits, so 0xFFFC becomes 0xFFFFFFFC and adding it subtracts 4 by wrapping.
inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }
inline uint32_t funct(uint32_t w) { return w & 63; }

inline constexpr uint32_t kOpSpecial = 0, kOpJ = 2, kOpAddiu = 9, kOpOri = 13, kOpLui = 15;
inline constexpr uint32_t kFunctJr = 8;
inline constexpr uint32_t kJumpTargetMask = 0x0FFFFFFC;
inline constexpr uint32_t kSegmentMask = 0xF0000000;
// JR of any register: everything but rs must match.
inline constexpr uint32_t kJrMask = 0xFC1FFFFF, kJrWord = 0x00000008;
// SLL by 2 (rt, rd free), ADD/ADDU (registers free), LW R from R (offset free).
inline constexpr uint32_t kSll2Mask = 0xFC0007FF, kSll2Word = 0x00000080;
// The mask leaves out the lowest function bit, so 0x20 (ADD) and 0x21 (ADDU) both match.
inline constexpr uint32_t kAddMask = 0xFC0007FE, kAddWord = 0x00000020;
inline constexpr uint32_t kLwOp = 0x8C000000;

// The scratchpad, the I/O ports and expansions 2 and 3 answer no instruction fetch: the processor
// takes an Instruction Bus Error there, and reading their words would be a data access with side
// effects (the MDEC data port consumes its output).
inline constexpr uint32_t kNoFetchLo = kPsxScratchpadBase;
// One inclusive range runs from the scratchpad to the last byte before the BIOS ROM, so addresses
// between the devices count as unfetchable too.
inline constexpr uint32_t kNoFetchHi = kPsxBiosRomBase - 1;

inline bool fetch_bus_error(uint32_t target)
{
    const uint32_t phys = psx_phys(target);
    return phys >= kNoFetchLo && phys <= kNoFetchHi;
}

inline bool is_jr_of(uint32_t w, uint32_t reg) { return (w & kJrMask) == kJrWord && rs(w) == reg; }

// Decodes the trampoline at target; true with cpu->pc set when one is recognised.
bool follow_trampoline(CPUState* cpu, uint32_t target)
{
    // These are ordinary data reads, which is why the caller has already turned away regions where
    // a read has side effects.
    const uint32_t w0 = cpu->read_word(target);
    const uint32_t w1 = cpu->read_word(target + 4);
    const uint32_t w2 = cpu->read_word(target + 8);

    if (op(w0) == kOpJ) {
        // The field gives 28 bits of address and the target's own top four bits complete it: word
        // 0x08004000 at 0x80001000 leads to 0x80010000.
        cpu->pc = ((w0 << 2) & kJumpTargetMask) | (target & kSegmentMask);
        return true;
    }
    if (op(w0) == kOpSpecial && funct(w0) == kFunctJr) {
        cpu->pc = cpu->gpr[rs(w0)];
        return true;
    }
    // The BIOS call idiom: load a constant, jump to it, load the call number in the delay slot.
    if (op(w0) == kOpAddiu && rs(w0) == 0 && is_jr_of(w1, rt(w0))) {
        // The delay slot takes effect before the destination runs, so its load is done here;
        // register 0 cannot be written and is left out. With constants 0xA0 and 0x3F, the guest
        // continues at 0xA0 with 0x3F in the second register.
        if (op(w2) == kOpAddiu && rs(w2) == 0 && rt(w2) != 0)
            cpu->gpr[rt(w2)] = simm(w2);
        cpu->pc = simm(w0);
        return true;
    }
    if (op(w0) != kOpLui)
        return false;
    const uint32_t r = rt(w0);
    uint32_t value = imm(w0) << 16;
    // ADDIU sign-extends its half and ORI does not, so the upper halves differ for the same
    // address: 0x800D with ADDIU 0xD3F8 and 0x800C with ORI 0xD3F8 both give 0x800CD3F8.
    if (op(w1) == kOpAddiu && rs(w1) == r && rt(w1) == r)
        value += simm(w1);
    else if (op(w1) == kOpOri && rs(w1) == r && rt(w1) == r)
        value |= imm(w1);
    else
        return false;
    if (is_jr_of(w2, r)) {
        cpu->pc = value;
        return true;
    }
    // The jump-table idiom: SLL P, I, 2 / ADD(U) R, R, P / LW R, off(R) / [NOP] / JR R.
    const uint32_t w3 = cpu->read_word(target + 12);
    const uint32_t w4 = cpu->read_word(target + 16);
    uint32_t w5 = cpu->read_word(target + 20);
    if ((w2 & kSll2Mask) != kSll2Word)
        return false;
    // SLL shifts the index register into the product register. With a table at 0x80010000, an
    // index of 3 and an LW offset of 8, the entry is read at 0x80010000 + 12 + 8 = 0x80010014.
    const uint32_t index_reg = rt(w2);
    const uint32_t product_reg = rd(w2);
    // Each instruction must use the register the one before it wrote; otherwise the words only
    // resemble the idiom and following them would send the guest to a wrong address.
    if ((w3 & kAddMask) != kAddWord || rt(w3) != product_reg || rs(w3) != r || rd(w3) != r)
        return false;
    // The upper half of the LW holds opcode, base and destination, both of which must be R; the
    // lower half is the free offset.
    if ((w4 & 0xFFFF0000) != (kLwOp | (r << 21) | (r << 16)))
        return false;
    // A zero word is a NOP, here filling the load's delay slot, so the JR is looked for one word
    // later.
    if (w5 == 0)
        w5 = cpu->read_word(target + 24);
    if (!is_jr_of(w5, r))
        return false;
    // The entry is where the LW reads it: its own offset added.
    cpu->pc = cpu->read_word(value + 4 * cpu->gpr[index_reg] + simm(w4));
    return true;
}

// The report of a misaligned target, written to standard error and the crash file; fatal.
[[noreturn]] void report_misaligned(CPUState* cpu, uint32_t target, uint32_t phys)
{
    constexpr size_t kReportSize = 16384;
    // The two limits leave 49 and 65 bytes, more than a tail line (21) or a scan line (33) needs,
    // so the loops stop before a line would be cut.
    constexpr size_t kTailLimit = 16335;
    constexpr size_t kScanLimit = 16319;
    constexpr uint32_t kTailMax = 32;
    constexpr int kScanMaxLines = 16;
    constexpr uint32_t kRingMask = 0xFFFF;
    static char text[kReportSize];

    size_t n = 0;
    auto append = [&](const char* fmt, auto... args) {
        if (n < kReportSize) {
            // The result is the length wanted, so n is held to the last byte: at 16380 a line of
            // 20 moves it to 16383, not past the end.
            const int w = std::snprintf(text + n, kReportSize - n, fmt, args...);
            if (w > 0)
                n = n + size_t(w) < kReportSize ? n + size_t(w) : kReportSize - 1;
        }
    };
    append("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
           "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
           "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
           "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
           target, target & ~3u, phys, cpu->pc, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegT9], cpu->gpr[kPsxRegV0],
           cpu->gpr[kPsxRegA0], cpu->gpr[kPsxRegA1], cpu->gpr[kPsxRegA2], cpu->gpr[kPsxRegA3],
           cpu->cop0[kPsxCop0Epc], cpu->cop0[kPsxCop0Sr], cpu->cop0[kPsxCop0Cause]);

    const uint64_t count = crash_trace_dispatch_seq_get();
    // Entries print oldest first: a count of 100 would show 68 to 99. The sequence getter returns
    // 0, so the tail is empty and the heading stands alone.
    const uint32_t tail = count < kTailMax ? uint32_t(count) : kTailMax;
    append("\n  dispatch_tail (last %d of %llu):\n", int(tail), static_cast<unsigned long long>(count));
    for (uint32_t i = 0; i < tail && n <= kTailLimit; ++i)
        append("    [%3d] 0x%08X\n", int(i), crash_trace_dispatch_ring_get(uint32_t((count - tail + i) & kRingMask)));

    const uint8_t* ram = memory_get_ram_ptr();
    // Words in RAM that hold the bad address hint at where the guest loaded it from. The aligned
    // form is searched as well, and each value gets up to 16 lines.
    for (uint32_t value : {target, target & ~3u}) {
        append("\n  RAM scan for 0x%08X:\n", value);
        int lines = 0;
        for (uint32_t offset = 0; offset < kPsxRamSize && lines < kScanMaxLines && n <= kScanLimit; offset += 4) {
            if (platform::le_get_u32(ram + offset) == value) {
                append("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + offset, value);
                ++lines;
            }
        }
        if (lines == 0)
            append("%s", "    (not found in 2MB PSX RAM)\n");
    }

    // Printed before trap_crash, so the report is visible even if the crash file cannot be
    // written.
    std::fputs(text, stderr);
    std::fflush(stderr);
    trap_crash(text);
}

}  // namespace

uint64_t g_fetch_bus_errors = 0;

void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t phys)
{
    if (target == 0) {
        g_pc0_reason = kPc0ReasonUnknownDispatch;
        cpu->pc = 0;
        return;
    }
    if (target == kPsxExceptionSentinel) {
        // Reaching the sentinel inside an exception means the handler has finished. pc is cleared
        // before the jump because control does not come back here.
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        ++g_sentinel_reach_traps;
        g_sentinel_reach_async = g_async_rfe_resume_pc;
        // Outside an exception the run goes on at the saved resume address. If there is none, the
        // sentinel falls through and is treated like any other address.
        if (g_async_rfe_resume_pc != 0) {
            ++g_async_rfe_fire_count;
            cpu->pc = g_async_rfe_resume_pc;
            return;
        }
    }
    // Compared as a physical address. It ends the run without a record and leaves g_pc0_reason as
    // it was.
    if (phys == kQuietKey) {
        cpu->pc = 0;
        return;
    }
    if ((target & 3) != 0)
        report_misaligned(cpu, target, phys);
    if (fetch_bus_error(target)) {
        // The guest gets the bus error as its own exception, so this is not recorded as a gap.
        ++g_fetch_bus_errors;
        psx_raise_exception(cpu, kPsxExcBusFetch, target);
        return;
    }
    if (follow_trampoline(cpu, target))
        return;

    // Recorded before the fatal path below, so the ring already holds this event when the run
    // report is written.
    psx_unknown_dispatch_record(target, phys, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegA0], cpu->gpr[kPsxRegA1]);
    // The switch is read once, at the first real gap, and defaults to on, so an unset variable
    // makes the gap fatal.
    if (s_fail_fast < 0)
        s_fail_fast = s_fail_fast_switch.on(true) ? 1 : 0;
    if (s_fail_fast) {
        constexpr size_t kMessageSize = 1024;
        static char message[kMessageSize];
        psx_fatal_run_report("fail_fast_unknown_dispatch");
        std::snprintf(message, sizeof message,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X — see "
                      "psx_last_run_report.json\n(zodevuvu discovery gap: if addr is BIOS ROM, seed it — zodevuvu/seeds/ "
                      "— and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                      target, phys, cpu->gpr[kPsxRegRa], cpu->gpr[kPsxRegA0], cpu->gpr[kPsxRegA1]);
        trap_crash(message);
    }
    // The surviving path ends the run with the same reason as a null target.
    g_pc0_reason = kPc0ReasonUnknownDispatch;
    cpu->pc = 0;
}
