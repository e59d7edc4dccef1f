/*
 * Supplies guest functions and dispatch tables that let the exception and scheduler tests run on a
 * blank BIOS image. A function with labels compares cpu->pc with them to choose where it goes on,
 * and leaves its next PC in cpu->pc, or 0 when it has none. The tables at the end map physical
 * addresses to these functions. Tests steer the functions through statics such as handler_script()
 * and read the order of entries from trace(). Those statics outlive a test, so SetUp resets them
 * together with the machine.
 */
#include "tests/core/sched_fixture.h"


#include "runtime/core/dispatch.h"
#include "runtime/core/dispatch_tables.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/interrupts_checks.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_bios_backend.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/interp/interp_fallback.h"
#include "tests/support/fixture_backend.h"

namespace sched_test {

HandlerScript& handler_script()
{
    static HandlerScript script;
    return script;
}

std::vector<std::string>& trace()
{
    static std::vector<std::string> log;
    return log;
}

bool& thread_b_leaves()
{
    static bool leaves = false;
    return leaves;
}

std::vector<uint32_t>& handler_k0()
{
    static std::vector<uint32_t> values;
    return values;
}

namespace {

// Bit 0 is the current interrupt enable and bit 10 the mask of IP2, the line that I_STAT requests
// arrive on; a delivery needs both.
inline constexpr uint32_t kSrIecIm2 = 0x401;
inline constexpr int kRegK0 = 26;
inline constexpr int kRegV1 = 3;
inline constexpr int kRegS0 = 16;
inline constexpr int kRegS1 = 17;

// The RFE of a handler: the mode stack pops, the escape is marked, and the jump goes to EPC.
void rfe(CPUState* cpu)
{
    uint32_t& sr = cpu->cop0[kPsxCop0Sr];
    // Bits 2-5 move down into bits 0-3 and bits 4-5 keep their value, so 0x404 becomes 0x401 and
    // interrupts are on again.
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    cpu->pc = cpu->cop0[kPsxCop0Epc];
}

// Shared exit of the handler's entry and its label. The newest saved EPC is popped first, so a
// nested handler takes its own and the outer one still finds the older value.
void handler_tail(CPUState* cpu)
{
    std::vector<uint32_t>& saved = handler_script().saved_epc;
    if (!saved.empty()) {
        cpu->cop0[kPsxCop0Epc] = saved.back();
        saved.pop_back();
    }
    if (handler_script().return_by_rfe)
        rfe(cpu);
    else
        cpu->pc = 0;
}

void fn_handler(CPUState* cpu)
{
    HandlerScript& script = handler_script();
    // The label only finishes the delivery: a second save here would leave an extra EPC on the
    // list for a later exit to pop.
    if (cpu->pc == kHandlerCont) {
        trace().push_back("handler-cont");
        handler_tail(cpu);
        return;
    }
    trace().push_back("handler");
    handler_k0().push_back(cpu->gpr[kRegK0]);
    // Saved before the steps below, because a nested delivery overwrites the EPC register.
    script.saved_epc.push_back(cpu->cop0[kPsxCop0Epc]);
    // The request bits go first, so that the refresh works from the acknowledged I_STAT.
    i_stat &= ~script.ack_bits;
    psx_irq_refresh_cause_ip2();
    // Bits 8 and 9 are the software interrupt requests, which I_STAT does not hold and the
    // acknowledge above cannot clear.
    cpu->cop0[kPsxCop0Cause] &= ~0x300u;
    // Recognisable values in registers that fn_worker fills before its check, so a test can tell
    // whether the interrupted code got its own back.
    if (script.clobber) {
        cpu->gpr[kPsxRegV0] = 0xDEAD0002;
        cpu->gpr[kRegV1] = 0xDEAD0003;
        cpu->gpr[kPsxRegRa] = 0xDEAD001F;
    }
    if (script.switch_to != 0)
        cpu->write_word(kCurrentWord, script.switch_to);
    // The trace entry after the call shows whether psx_syscall came back into this handler.
    if (script.change_thread) {
        cpu->gpr[kPsxRegA0] = 3;
        cpu->gpr[kPsxRegA1] = kTcbB;
        psx_syscall(cpu, 0);
        trace().push_back("handler-after-change-thread");
    }
    // The source is a bit number, so 32 and above means no nesting. The tail is left to the label,
    // which runs on a later dispatch through cpu->pc.
    if (script.nest_source < 32) {
        // Interrupts enabled again inside the handler, and another request.
        cpu->cop0[kPsxCop0Sr] |= kSrIecIm2;
        psx_irq_raise(script.nest_source, 0);
        psx_check_interrupts_at(cpu, kHandlerCont);
        cpu->pc = kHandlerCont;
        trace().push_back("handler-nested-back");
        return;
    }
    handler_tail(cpu);
}

// Body of the handlers that differ only in address: it ignores the script, clears all of I_STAT
// and returns by RFE. The logged name shows which address the vector led to.
void fn_named_handler(CPUState* cpu, const char* name)
{
    trace().push_back(name);
    handler_k0().push_back(cpu->gpr[kRegK0]);
    i_stat = 0;
    psx_irq_refresh_cause_ip2();
    rfe(cpu);
}

void fn_low_handler(CPUState* cpu) { fn_named_handler(cpu, "low-handler"); }
void fn_neg_handler(CPUState* cpu) { fn_named_handler(cpu, "neg-handler"); }
void fn_rom_handler(CPUState* cpu) { fn_named_handler(cpu, "rom-handler"); }

// The interpreter's dispatcher at the exception sentinel leaves the handler.
void fn_sentinel(CPUState* /*cpu*/)
{
    trace().push_back("sentinel");
    psx_exception_longjmp();
}

// The first part sets marker registers, checks, then branches to kWorkerCont, where a second check
// follows before the end.
void fn_worker(CPUState* cpu)
{
    if (cpu->pc == kWorkerCont) {
        trace().push_back("worker-cont");
        // The resume point is this label itself, so a thread switched out here runs the label
        // again from the top, and "worker-cont" can appear twice in the trace.
        psx_check_interrupts_at(cpu, kWorkerCont);
        cpu->pc = 0;
        return;
    }
    trace().push_back("worker");
    cpu->gpr[kPsxRegV0] = 0x1111;
    cpu->gpr[kRegV1] = 0x2222;
    cpu->gpr[kPsxRegRa] = 0x3333;
    psx_check_interrupts_at(cpu, kWorkerCont);
    cpu->pc = kWorkerCont;
}

// Turns interrupts on without checking for them, so a pending request is left for the dispatcher
// to find.
void fn_quiet(CPUState* cpu)
{
    trace().push_back("quiet");
    cpu->cop0[kPsxCop0Sr] |= 1;
    cpu->pc = 0;
}

// ChangeThread as the kernel's generated code calls it: a0 = 3, a1 = target, ra = where the thread
// goes on; a result of 0 continues in line (the return through ra).
void change_thread(CPUState* cpu, uint32_t target, uint32_t ra)
{
    cpu->gpr[kPsxRegA0] = 3;
    cpu->gpr[kPsxRegA1] = target;
    cpu->gpr[kPsxRegRa] = ra;
    // On a nonzero result the syscall has already loaded a context with its own PC, which must not
    // be overwritten with ra.
    if (psx_syscall(cpu, 0) == 0)
        cpu->pc = cpu->gpr[kPsxRegRa];
}

// Counts once in RAM and once in s0. Counter A goes 1, then 11; s0 goes 1, 11, then 267 after the
// last 0x100, which holds only if every switch gives the thread its registers back.
void fn_thread_a(CPUState* cpu)
{
    if (cpu->pc == kThreadADone) {
        trace().push_back("a-done");
        cpu->gpr[kRegS0] += 0x100;
        cpu->pc = 0;
        return;
    }
    if (cpu->pc == kThreadAResume) {
        trace().push_back("a-resume");
        cpu->write_word(kCounterA, cpu->read_word(kCounterA) + 10);
        cpu->gpr[kRegS0] += 10;
        change_thread(cpu, kTcbB, kThreadADone);
        return;
    }
    trace().push_back("a");
    cpu->write_word(kCounterA, cpu->read_word(kCounterA) + 1);
    cpu->gpr[kRegS0] = 1;
    change_thread(cpu, kTcbB, kThreadAResume);
}

// Mirrors thread A with s1 and counter B, both going from 2 to 22, and ends at its first label.
void fn_thread_b(CPUState* cpu)
{
    if (cpu->pc == kThreadBResume) {
        trace().push_back("b-resume");
        cpu->write_word(kCounterB, cpu->read_word(kCounterB) + 20);
        cpu->gpr[kRegS1] += 20;
        cpu->pc = 0;
        return;
    }
    trace().push_back("b");
    // Asked for after the trace entry, so "b" is logged even when the run unwinds from here.
    if (thread_b_leaves())
        psx_request_return_to_lobby();
    cpu->write_word(kCounterB, cpu->read_word(kCounterB) + 2);
    cpu->gpr[kRegS1] = 2;
    change_thread(cpu, kTcbA, kThreadBResume);
}

const PsxBiosImage kImage = {0x500, 0x600, 0x1E4D4, 0, 0, kPsxBiosRomSize, 0, 0, "", "SCHED-FIXTURE", 1};
const PsxBiosKernelBody kBodies[] = {{0x500, 0x500, 0x540}, {0, 0, 0}};

// The count of 1 leaves out the closing zero row of kBodies.
const PsxBiosBackend kBackend = {&kImage, corvane_test::fixture_bios_dispatch,
                                 corvane_test::fixture_bios_dispatch_call, kBodies, 1};

}  // namespace

// Also called in the middle of a test to start again from a fresh machine, so it must not rely on
// a TearDown before it.
void SchedTest::SetUp()
{
    const std::filesystem::path bios = folder_.write_blank_bios();
    psx_cycles_reset_for_boot();
    memory_init(bios.c_str());
    interp_install_dispatch_fallback();
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    fntrace_set_game_range(0, 0);
    psx_cpu_state_reset(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half, psx_read_byte,
                        psx_write_byte);
    cpu_.gpr[kPsxRegSp] = kStackTop;
    // SR and Cause are shared by address with the bus and the interrupt code, so cpu_ must stay in
    // place until TearDown clears both pointers.
    memory_set_sr_ptr(&cpu_.cop0[kPsxCop0Sr]);
    psx_irq_set_cause_ptr(&cpu_.cop0[kPsxCop0Cause]);
    interrupts_init();
    handler_script() = HandlerScript{};
    thread_b_leaves() = false;
    trace().clear();
    handler_k0().clear();
    // lui k0,0xBFC1 / addiu k0,k0,0: the fixture handler.
    set_vector(0x3C1ABFC1, 0x275A0000);
}

void SchedTest::TearDown()
{
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
}

// The second instruction's immediate is sign-extended: for 0x80009000 the upper half has to be
// 0x8001, as 0x80010000 - 0x7000 gives the address. RAM must be set up first.
void SchedTest::set_vector(uint32_t w0, uint32_t w1)
{
    psx_write_word(0x80000080, w0);
    psx_write_word(0x80000084, w1);
}

// Call after SetUp. A test that wants another body in thread A overwrites its resume PC
// afterwards.
void SchedTest::make_threads()
{
    // Two steps lead to the current thread: this word holds the address of kCurrentWord, which
    // holds the TCB's address.
    psx_write_word(kTcbCurrentPtrAddress, kCurrentWord);
    psx_write_word(kCurrentWord, kTcbA);
    psx_write_word(kTcbTableBaseAddress, kTcbBase);
    // The size is in bytes, not in entries.
    psx_write_word(kTcbTableSizeAddress, kTcbCount * kTcbSize);
    const uint32_t entry[] = {kThreadA, kThreadB};
    const uint32_t tcb[] = {kTcbA, kTcbB};
    for (int i = 0; i < 2; ++i) {
        psx_write_word(tcb[i], kTcbStatusInUse);
        psx_write_word(tcb[i] + kTcbResumePc, entry[i]);
        // Each thread gets its own stack, 0x1000 apart: 0x801FFF00 for A and 0x801FEF00 for B.
        psx_write_word(tcb[i] + kTcbRegs + 4 * kPsxRegSp, kStackTop - 0x1000 * uint32_t(i));
        psx_write_word(tcb[i] + kTcbSr, 0x404);  // IEc pushed: the thread runs with interrupts on
    }
}

}  // namespace sched_test

using namespace sched_test;

const PsxBiosBackend* const psx_bios_registry[] = {&kBackend};
const uint32_t psx_bios_registry_count = 1;

// Keys are physical addresses. The lambdas restore the label in cpu->pc because the shared body
// has no other way to tell a label from its entry. The null row closes the table.
const PsxBiosDispatchEntry dispatch_table[] = {
    {0x00000048, 0, fn_sentinel},
    {psx_phys(kLowHandler), 0, fn_low_handler},
    {psx_phys(kNegHandler), 0, fn_neg_handler},
    {psx_phys(kRomHandler), 0, fn_rom_handler},
    {psx_phys(kHandler), 0, fn_handler},
    {psx_phys(kHandlerCont), 0, [](CPUState* cpu) { cpu->pc = kHandlerCont; fn_handler(cpu); }},
    {psx_phys(kWorker), 0, fn_worker},
    {psx_phys(kWorkerCont), 0, [](CPUState* cpu) { cpu->pc = kWorkerCont; fn_worker(cpu); }},
    {psx_phys(kThreadA), 0, fn_thread_a},
    {psx_phys(kThreadAResume), 0, [](CPUState* cpu) { cpu->pc = kThreadAResume; fn_thread_a(cpu); }},
    {psx_phys(kThreadADone), 0, [](CPUState* cpu) { cpu->pc = kThreadADone; fn_thread_a(cpu); }},
    {psx_phys(kThreadB), 0, fn_thread_b},
    {psx_phys(kThreadBResume), 0, [](CPUState* cpu) { cpu->pc = kThreadBResume; fn_thread_b(cpu); }},
    {psx_phys(kQuiet), 0, fn_quiet},
    {0, 0, nullptr},
};
// Closing rows alone: every function of these tests is reached through the BIOS table.
const PsxGameDispatchEntry k_psx_game_dispatch[] = {{0, 0, 0, 0, nullptr}};
const PsxGameCodeRange k_psx_game_code_ranges[] = {{0, 0}};
