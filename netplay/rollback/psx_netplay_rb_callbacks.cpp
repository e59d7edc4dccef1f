// The coordinator's host callbacks, the choice of safe guest PCs for snapshots and resumes, and the
// episode wire state.
#include <cstdio>

#include "config/resume_pcs.h"
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_sched.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

// Register 31 is where a MIPS call leaves its return address, so its value is a plausible place
// for the guest to go on.
constexpr int kReturnAddress = 31;

// Play counts as begun once a session exists and the live tick has left 0, except while a save of
// tick 0 is still pending.
bool in_play()
{
    return rb_session() && rb_live_tick() != 0 && !(g_rbh.pending_save_valid && g_rbh.pending_save_tick == 0);
}

}  // namespace

// Returns the first candidate that np_pc_acceptable passes, or 0 when none qualifies, which
// host_save_state turns into a failed save. A null cpu or an unbound machine just makes its
// entries 0.
uint32_t pick_snap_resume_pc(const CPUState* cpu, uint32_t hint)
{
    const PsxNetMachine* m = g_np_machine;
    // The order is the preference: the last interrupt check comes first and the CPU's own pc last,
    // after the caller's hint.
    const uint32_t candidates[] = {
        m ? np_machine_pc(m->last_irq_check_pc) : 0,
        g_last_good_bb_pc,
        m ? np_machine_pc(m->compiled_irq_resume_pc) : 0,
        cpu ? cpu->gpr[kReturnAddress] : 0,
        hint,
        cpu ? cpu->pc : 0,
    };
    const bool play = in_play();
    for (uint32_t pc : candidates) {
        if (!np_pc_acceptable(pc))
            continue;
        // Before play an acceptable PC outside the BIOS is passed over and the search goes on; in
        // play the first acceptable one ends it.
        if (play)
            return CorvaneV4::resume_pc_substitute(pc);
        if (np_pc_in_bios(pc))
            return pc;
    }
    return 0;
}

// An unacceptable PC leaves the earlier value in place, so the variable keeps the last usable
// block.
void note_good_bb_pc(uint32_t pc)
{
    if (np_pc_acceptable(pc))
        g_last_good_bb_pc = CorvaneV4::resume_pc_substitute(pc);
}

// Returns 1 with *out set, or 0 with *out untouched. Unlike pick_snap_resume_pc it prefers the
// return address and the remembered block to the interrupt PCs.
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out)
{
    if (!cpu || !out || !psx_netplay_rb_top_level_resume_active())
        return 0;
    const PsxNetMachine* m = g_np_machine;
    const uint32_t ra = cpu->gpr[kReturnAddress];
    const uint32_t sticky = g_last_good_bb_pc;
    const uint32_t candidates[] = {ra, sticky, np_machine_pc(m->last_irq_check_pc), np_machine_pc(m->compiled_irq_resume_pc)};
    for (uint32_t pc : candidates) {
        if (!np_pc_acceptable(pc))
            continue;
        *out = pc;
        g_last_good_bb_pc = CorvaneV4::resume_pc_substitute(pc);
        rb_log("corvane: rb recover null-pc → 0x%08x (ra=0x%08x sticky=0x%08x)\n", pc, ra, sticky);
        return 1;
    }
    rb_log("corvane: rb recover null-pc FAILED ra=0x%08x sticky=0x%08x\n", ra, sticky);
    if (m->top_level_resume_clear)
        m->top_level_resume_clear();
    return 0;
}

void clear_episode_wire_state() { g_rbh.wire = RbWireState{}; }

int host_save_state(void* /*user*/, uint32_t tick)
{
    CPUState* cpu = rb_cpu();
    if (!g_rbh.bound || !cpu || !g_rbh.snaps || !g_rbh.b.integrity_bios || !g_rbh.b.integrity_entry)
        return -1;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (pc == 0)
        return -1;
    // The chosen PC goes into a copy, so the running CPU keeps its own pc and just the snapshot
    // carries the resume PC.
    CPUState copy = *cpu;
    copy.pc = pc;
    return netplay_snap_ring_save(g_rbh.snaps, tick, &copy, *g_rbh.b.integrity_bios, *g_rbh.b.integrity_entry) ? 0 : -1;
}

// This records a request and loads nothing: 0 means the load is pending, not done.
int host_load_state(void* /*user*/, uint32_t tick)
{
    g_rbh.pending_load_valid = 1;
    g_rbh.pending_load_tick = tick;
    return 0;
}

int host_advance_sim(void* /*user*/) { return 0; }

uint32_t host_state_digest(void* /*user*/)
{
    const CPUState* cpu = rb_cpu();
    return g_rbh.bound && cpu ? netplay_core_digest(cpu) : 0;
}

bool host_hash_confirm_through(void* /*user*/, uint32_t tick)
{
    return g_rbh.bound && g_rbh.b.hc && qvo_hc_confirm_through(g_rbh.b.hc, tick);
}

// The pointer carries the tick itself rather than user data, so null is refused before it is read.
bool host_hash_confirm_promote(void* tick)
{
    return tick && g_rbh.bound && g_rbh.b.hc && qvo_hc_confirm_through(g_rbh.b.hc, *static_cast<const uint32_t*>(tick));
}

// Tries the session's held frame, then the history's row, then an invented idle row. Since the
// last is a guess, true does not mean that the input is real.
bool host_get_input_row(void* /*user*/, int seat, uint32_t tick, QvoInputRow* out)
{
    QvoInputHistory* h = g_rbh.bound ? g_rbh.b.history : nullptr;
    if (!h || !out)
        return false;
    KNetSession* s = rb_session();
    if (s && seat >= 0) {
        const uint32_t wire = np_sched_wire_for_sim(tick);
        const int local = g_rbh.b.local_seat ? *g_rbh.b.local_seat : 0;
        KNetInputFrame frame{};
        const int found = seat == local ? knet_session_peek_input(s, seat, wire, &frame)
                                        : knet_session_peek_remote_input(s, seat, wire, &frame);
        PsxNetPad pad;
        if (found && np_frame_to_pad(&frame, &pad)) {
            QvoInputRow row;
            netplay_ih_pad_to_frame(&pad, tick, 0, &row);
            // A frame the history declines is not handed out; the lookup falls through to what the
            // history holds.
            if (qvo_ih_promote(h, seat, &row)) {
                *out = row;
                return true;
            }
        }
    }
    if (qvo_ih_get(h, seat, tick, out))
        return true;
    return qvo_ih_invent_idle(h, seat, tick, out) != 0;
}
