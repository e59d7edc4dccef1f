/*
 * Keeps one pending load: a load inside the window runs at once, then its result is taken back out
 * of the register and held. The pending load has age 0 while the next instruction starts and age 1
 * from then on, which makes the step after that commit it first.
 */
#include "runtime/interp/interp_load_delay.h"

#include "runtime/core/diag_word.h"
#include "runtime/core/interp_decode.h"
#include "runtime/interp/interp_exec.h"
#include "runtime/interp/interp_resync.h"
#include "runtime/interp/interp_state.h"

namespace {

const char* const kReasonDelaySlot = "control-transfer in delay slot";

int32_t s_ld_pend_age = 0;  // 0 during the load's delay slot, 1 after it
uint32_t s_ld_pend_rt = 0;
int32_t s_ld_pend_val = 0;

}  // namespace

int32_t s_ld_pend_armed = 0;

void dirty_ram_ld_delay_commit(CPUState* cpu)
{
    if (s_ld_pend_armed == 0)
        return;
    if (s_ld_pend_rt != 0)
        cpu->gpr[s_ld_pend_rt] = uint32_t(s_ld_pend_val);
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    cpu->gpr[0] = 0;
}

void dirty_ram_ld_delay_discard()
{
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
}

int exec_one_fetched_delayed(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next_out)
{
    const uint32_t op = insn_op(word);
    const uint32_t rt = insn_rt(word);
    // With a load at A, the step at A+4 finds age 0, sets it to 1 and sees the old value; the step
    // at A+8 commits before it runs.
    if (s_ld_pend_armed != 0) {
        if (s_ld_pend_age != 0)
            dirty_ram_ld_delay_commit(cpu);
        else if ((op == kOpLwl || op == kOpLwr) && rt == s_ld_pend_rt)
            dirty_ram_ld_delay_commit(cpu);  // the merge sees the loaded value
        else
            s_ld_pend_age = 1;
    }
    if (!insn_is_load_op(op) || rt == 0 || !interp_in_delay_window(pc))
        return exec_one_fetched_inner(cpu, pc, word, next_out);

    const uint32_t old = cpu->gpr[rt];
    const int result = exec_one_fetched_inner(cpu, pc, word, next_out);
    const uint32_t loaded = cpu->gpr[rt];
    if (loaded != old) {
        // A load to another register is due now, since its delay slot has just run; one to the
        // same register is replaced.
        if (s_ld_pend_armed != 0 && s_ld_pend_rt != rt)
            dirty_ram_ld_delay_commit(cpu);
        cpu->gpr[rt] = old;
        s_ld_pend_armed = 1;
        s_ld_pend_age = 0;
        s_ld_pend_rt = rt;
        s_ld_pend_val = int32_t(loaded);
    }
    return result;
}

void exec_delay_slot(CPUState* cpu, uint32_t pc)
{
    const uint32_t w = fetch_word(psx_phys(pc));
    if (insn_is_control_transfer(w)) {
        interp_mark_unsupported(pc, w, kReasonDelaySlot);
        return;
    }
    uint32_t next = 0;
    // The value of next goes unread: the branch that owns the slot decides where execution goes
    // on.
    exec_one_fetched(cpu, pc, w, &next);
    diag_word_store(g_dirty_ram_insns_run, g_dirty_ram_insns_run + 1);
}
