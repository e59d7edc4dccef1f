// Snapshots are taken only where the guest can be resumed: the cadence marks a tick pending and the
// next interrupt check with a safe resume PC stores it. A live realignment's snapshot is not loaded
// here but at the admission step: loaded in the middle of a frame, the guest code running then would
// run on in the loaded machine, and the frame after the snapshot would play before its tick is
// admitted, on the inputs of the snapshot's tick.
#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

struct SaveLatches {
    uint8_t drop, deferred, failed, ok;
};
SaveLatches s_logged;

void take_pending_save(CPUState* cpu, uint32_t hint);

}  // namespace

void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint)
{
    if (!g_rbh.snaps || !cpu)
        return;
    take_pending_save(cpu, hint);
}

namespace {

void take_pending_save(CPUState* cpu, uint32_t hint)
{
    if (!g_rbh.pending_save_valid || !g_rbh.b.integrity_bios || !g_rbh.b.integrity_entry)
        return;
    const uint32_t tick = g_rbh.pending_save_tick;
    if (rb_session() && rb_live_tick() > tick + 1) {
        if (!s_logged.drop) {
            s_logged.drop = 1;
            rb_log("corvane: rb snap save DROP tick=%u — sim advanced to %u before a dispatchable PC (stale defer)\n",
                   tick, rb_live_tick());
        }
        g_rbh.pending_save_valid = 0;
        return;
    }
    const uint32_t pc = pick_snap_resume_pc(cpu, hint);
    if (pc == 0) {
        if (!s_logged.deferred) {
            s_logged.deferred = 1;
            const PsxNetMachine* m = g_np_machine;
            rb_log("corvane: rb snap save DEFERRED tick=%u — no dispatchable PC (hint=0x%08x cpu=0x%08x irq=0x%08x "
                   "check=0x%08x)\n",
                   tick, hint, cpu->pc, m && m->compiled_irq_resume_pc ? m->compiled_irq_resume_pc() : 0,
                   m && m->last_irq_check_pc ? m->last_irq_check_pc() : 0);
        }
        return;
    }
    CPUState copy = *cpu;
    copy.pc = pc;
    if (tick == 0 && g_np_machine && g_np_machine->canonicalize_pads)
        g_np_machine->canonicalize_pads();
    if (!netplay_snap_ring_save(g_rbh.snaps, tick, &copy, *g_rbh.b.integrity_bios, *g_rbh.b.integrity_entry)) {
        if (!s_logged.failed) {
            s_logged.failed = 1;
            rb_log("corvane: rb snap save FAILED tick=%u (ring stays empty until saves succeed)\n", tick);
        }
        return;
    }
    s_logged.failed = 0;
    note_good_bb_pc(pc);
    if (g_rbh.pin_valid && g_rbh.pin_tick == tick && knet_rb_is_resimulating(g_rbh.rb))
        pin_baseline_from_ring(tick);
    if (knet_rb_is_resimulating(g_rbh.rb) && g_rbh.auth_snap_through < tick)
        g_rbh.auth_snap_through = tick;
    if (tick != 0 && rb_media_active()) {
        size_t size = 0;
        if (const uint8_t* blob = netplay_snap_ring_peek_container(g_rbh.snaps, tick, &size))
            rb_media_crc_note(tick, size, knet_checksum(blob, size));
    }
    g_rbh.pending_save_valid = 0;
    if (!s_logged.ok) {
        s_logged.ok = 1;
        rb_log("corvane: rb snap save ok tick=%u pc=0x%08x interval=%u (count=%u)\n", tick, pc, rb_snap_interval(),
               qvo_snap_ring_count(g_rbh.snaps));
    }
}

}  // namespace
