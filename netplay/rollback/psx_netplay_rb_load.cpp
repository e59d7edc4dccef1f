// Pending snapshot loads and the resume after them: an episode's load, a live realignment and a
// replay again are applied only at safe points, the loaded PC is checked and substituted, and the
// guest is resumed at the recorded PC by the next present or admission point.
#include <cstdio>

#include "config/resume_pcs.h"
#include "netplay/knet/knet_session.h"
#include "netplay/rollback/psx_netplay_rb_cd_bisect.h"
#include "netplay/rollback/psx_netplay_rb_internal.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_snap.h"
#include "runtime/core/cpu_state.h"

namespace {

// The CPU's reset vector in BIOS ROM, the last resort for a tick 0 load that offers no other PC
// outside RAM.
constexpr uint32_t kBiosEntry = 0xBFC00000u;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kRamEnd = 0x00200000u;

bool has_snap(uint32_t t) { return qvo_snap_ring_has(g_rbh.snaps, t) != 0; }

// Reads the integrity cells without a null test; try_apply_pending_load has checked them before
// either path gets here. A machine without the load hook counts as a failed load.
bool load_from_pin(CPUState* cpu)
{
    return g_np_machine && g_np_machine->snapshot_load &&
           g_np_machine->snapshot_load(g_rbh.pin_data, g_rbh.pin_size, *g_rbh.b.integrity_bios,
                                       *g_rbh.b.integrity_entry, cpu) != 0;
}

// The mask strips the segment bits, so cached and uncached mirrors compare alike: 0x80010000
// becomes 0x00010000 and is RAM, while 0xBFC00000 becomes 0x1FC00000 and is not.
bool in_ram(uint32_t pc) { return (pc & kPhysicalMask) < kRamEnd; }

// The PC a loaded state resumes at; 0 when none is safe.
uint32_t loaded_resume_pc(CPUState* cpu, uint32_t t, uint32_t loaded)
{
    // A tick 0 state must not resume in RAM, which counts as game code here. A loaded 0x80010000
    // is replaced by the picked PC if that lies outside RAM, otherwise by kBiosEntry.
    if (t == 0 && in_ram(loaded)) {
        const uint32_t picked = pick_snap_resume_pc(cpu, 0);
        const uint32_t pc = picked != 0 && !in_ram(picked) ? picked : kBiosEntry;
        rb_log("corvane: rb snap tick=0 rejected game pc=0x%08x -> 0x%08x\n", loaded, pc);
        return pc;
    }
    if (np_pc_acceptable(loaded))
        return CorvaneV4::resume_pc_substitute(loaded);
    return pick_snap_resume_pc(cpu, loaded);
}

// Notes the PC without moving the guest; psx_netplay_rb_flush_resume delivers it later.
void record_resume(uint32_t pc)
{
    g_rbh.pending_resume_valid = 1;
    g_rbh.pending_resume_pc = pc;
}

// True means the load has been dealt with, which includes the abort for a missing resume PC, so
// the caller must not go on to the ordinary load. False means neither the pin nor the ring could
// supply t, and the ordinary path may still try.
bool ownership_skip_load(CPUState* cpu, uint32_t t)
{
    bool ok = false;
    if (rb_pin_holds(t)) {
        ok = load_from_pin(cpu);
    } else if (netplay_snap_ring_load(g_rbh.snaps, t, cpu, *g_rbh.b.integrity_bios, *g_rbh.b.integrity_entry)) {
        // A state that came from the ring is pinned, so a later load of t can use the pin.
        pin_baseline_from_ring(t);
        ok = true;
    }
    if (!ok) {
        rb_log("corvane: rb ownership skip-snap FAILED load=%u — fall through\n", t);
        return false;
    }
    g_rbh.unresumed_snap_valid = 0;
    const uint32_t pc = loaded_resume_pc(cpu, t, cpu->pc);
    if (pc == 0) {
        rb_log("corvane: rb ownership skip-snap FAILED load=%u — no safe resume pc\n", t);
        abort_episode("ownership skip-snap: no resume pc");
        return true;
    }
    cpu->pc = pc;
    rb_post_load_resync(cpu);
    record_resume(pc);
    g_rbh.pending_load_valid = 0;
    g_rbh.episode_snap_applied = 1;
    g_rbh.episode_load_tick = t;
    // The snapshot of t holds the state after t, so play goes on at the next tick: a load of 100
    // sets the session to 101.
    knet_session_set_sim_tick(rb_session(), t + 1);
    rb_log("corvane: rb ownership continue skip-snap load=%u pc=0x%08x (pin restore; sim=%u; resume deferred)\n", t, pc,
           t + 1);
    maybe_send_baseline();
    return true;
}

}  // namespace

// Both load paths call this after writing the chosen PC to the CPU, so the hook sees the PC the
// guest will resume from.
void rb_post_load_resync(CPUState* cpu)
{
    if (g_np_machine && g_np_machine->rb_load_resync)
        g_np_machine->rb_load_resync(cpu);
}

// Keeps the live state for a re-replay from t instead of reloading an older snapshot of t, when the
// machine is still exactly where the audited replay of t left it.
int tip_extend_keep_live(uint32_t t)
{
    CPUState* cpu = rb_cpu();
    if (!cpu || !g_rbh.audit_valid || g_rbh.audit_sim != t)
        return 0;
    // The PC is left out of the comparison because it may be rewritten for a resume while the rest
    // of the state is unchanged.
    if (netplay_core_digest_without_pc(cpu) != g_rbh.audit_core)
        return 0;
    const uint32_t live = rb_live_tick();
    // For t = 100 the live tick may be 101, or still 100 with no advance outstanding. At another
    // tick the live state is not taken as the result of t.
    if (!(live == t + 1 || (live == t && !g_rbh.needs_advance)))
        return 0;
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    // Refreshes the ring's entry for t from the live state. The safe PC goes into a copy, so the
    // running CPU is untouched. If no PC is found or the save fails, the live state is still kept
    // and the ring entry is simply not renewed.
    if (pc != 0 && g_rbh.snaps && g_rbh.b.integrity_bios && g_rbh.b.integrity_entry) {
        CPUState save = *cpu;
        save.pc = pc;
        if (netplay_snap_ring_save(g_rbh.snaps, t, &save, *g_rbh.b.integrity_bios, *g_rbh.b.integrity_entry)) {
            note_good_bb_pc(pc);
            if (g_rbh.auth_snap_through < t)
                g_rbh.auth_snap_through = t;
        }
    }
    g_rbh.pending_load_valid = 0;
    // With no resume pending, arm_rereplay_after_load can verify at once when t is already the
    // target.
    g_rbh.pending_resume_valid = 0;
    g_rbh.tip.extend_rereplay = 0;
    g_rbh.episode_snap_applied = 1;
    rb_clear_post_state();
    knet_rb_set_phase(g_rbh.rb, KNET_RB_REPLAY);
    rb_log("corvane: rb tip-extend KEEP-LIVE tick=%u core=%08x target=%u (skip stale ring reload)\n", t,
           g_rbh.audit_core, knet_rb_get_target_tick(g_rbh.rb));
    arm_rereplay_after_load(t);
    return 1;
}

// Serves three kinds of request through one path: a live realignment, a replay again within an
// episode, and an episode's first load. False covers nothing pending, still waiting, failed and
// aborted; in the waiting case the request stays set and a later call tries again.
bool try_apply_pending_load(CPUState* cpu)
{
    const PsxRbBinding& b = g_rbh.b;
    if (!g_rbh.snaps || !cpu || !b.integrity_bios || !b.integrity_entry || !g_rbh.pending_load_valid)
        return false;
    const uint32_t t = g_rbh.pending_load_tick;
    const bool live = g_rbh.live_realign_pending != 0;
    const bool rereplay = g_rbh.tip.extend_rereplay != 0;
    RbMedia& md = g_rbh.media;
    const bool agreed_tip = g_rbh.agreed_valid && t == g_rbh.agreed_through;
    // The ownership shortcut holds just for the agreed tick, so a realignment to another tick
    // cancels it. For the other kinds the cheaper ways come first: keep the live state, then the
    // ownership load, then the ordinary load below.
    if (live) {
        if (!agreed_tip)
            g_rbh.ownership_skip_snap = 0;
    } else {
        if (rereplay && tip_extend_keep_live(t))
            return true;
        if (g_rbh.ownership_skip_snap && agreed_tip && ownership_skip_load(cpu, t))
            return true;
    }
    // A keyframe episode waits until the keyframe is pinned. The pending flag is left set, so the
    // load happens on a later call.
    if (md.kf_episode && !live && !md.kf_ready)
        return false;
    // An episode's plain load reads the ring even if the pin holds t. Keyframe, realignment and
    // replay-again loads prefer the pin.
    const bool use_pin = rb_pin_holds(t) && ((md.kf_episode && !live) || live || rereplay);
    const bool ok = use_pin ? load_from_pin(cpu)
                            : netplay_snap_ring_load(g_rbh.snaps, t, cpu, *b.integrity_bios, *b.integrity_entry);
    if (!ok) {
        rb_log("corvane: rb snap load FAILED tick=%u (pin=%d has=%d count=%u newest=%u)\n", t, int(use_pin),
               int(has_snap(t)), qvo_snap_ring_count(g_rbh.snaps), qvo_snap_ring_newest_tick(g_rbh.snaps));
        g_rbh.live_realign_pending = 0;
        // A failed realignment has no episode of its own to abort, so it just drops its request.
        if (live)
            g_rbh.pending_load_valid = 0;
        else
            abort_episode("snap load failed");
        return false;
    }
    g_rbh.unresumed_snap_valid = 0;
    const uint32_t loaded = cpu->pc;
    const uint32_t pc = loaded_resume_pc(cpu, t, loaded);
    if (pc == 0) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "loaded snap tick=%u has no safe resume pc (snap=0x%08x)", t, loaded);
        if (live) {
            rb_log("corvane: rb realign FAILED — %s\n", reason);
            g_rbh.live_realign_pending = 0;
            g_rbh.pending_load_valid = 0;
        } else {
            abort_episode(reason);
        }
        return false;
    }
    if (pc != loaded)
        rb_log("corvane: rb snap pc rewrite tick=%u snap=0x%08x -> 0x%08x\n", t, loaded, pc);
    cpu->pc = pc;
    note_good_bb_pc(pc);
    g_rbh.pending_load_valid = 0;
    g_rbh.live_realign_pending = 0;
    // The audit describes the state before this load, so its values are taken out and the flag
    // cleared before the resync. This also keeps a nested fallback load from being audited again.
    const bool audited = g_rbh.audit_valid && g_rbh.audit_sim == t;
    const uint32_t fin_core = g_rbh.audit_core;
    g_rbh.audit_valid = 0;
    rb_post_load_resync(cpu);
    if (audited) {
        const uint32_t snap_core = netplay_core_digest_without_pc(cpu);
        // Same tick, different digest: the stored snapshot does not match what was just simulated.
        // An episode load or realignment logs this and goes on, while a replay again may not start
        // from it.
        if (snap_core != fin_core) {
            const uint32_t load = knet_rb_get_load_tick(g_rbh.rb);
            const bool fallback = rereplay && load < t && (rb_pin_holds(load) || has_snap(load));
            rb_log("corvane: rb SNAP-STALE tick=%u snap_core=%08x fin_core=%08x pc=0x%08x snap_pc=0x%08x src=%s — loaded "
                   "snap differs from just-simulated state%s",
                   t, snap_core, fin_core, pc, loaded, use_pin ? "pin" : "ring",
                   rereplay ? (fallback ? "" : " — drop poison; no fallback (abort)\n") : "\n");
            if (rereplay) {
                // The stale entry is removed and the authoritative mark pulled below it: for t =
                // 100 a mark of 100 or more becomes 99, and for t = 0 it stays 0 instead of
                // wrapping.
                qvo_snap_ring_drop_tick(g_rbh.snaps, t);
                if (g_rbh.auth_snap_through >= t)
                    g_rbh.auth_snap_through = t == 0 ? 0 : t - 1;
                if (!fallback) {
                    abort_episode("tip-extend SNAP-STALE: no safe fallback");
                    return false;
                }
                rb_log(" — drop poison; fallback load=%u\n", load);
                g_rbh.pending_load_valid = 1;
                g_rbh.pending_load_tick = load;
                // One level deep at most: the audit flag is now clear, so the nested call cannot
                // reach this branch again.
                return try_apply_pending_load(cpu);
            }
        }
    }
    record_resume(pc);
    KNetRb* rb = g_rbh.rb;
    if (live) {
        realign_invalidate_evidence(t);
        rb_log("corvane: rb realign applied tick=%u pc=0x%08x core=%08x cd=%08x\n", t, pc, netplay_core_digest(cpu),
               netplay_cdrom_digest());
        // A realignment to the tick a waiting baseline handshake needs also counts as the
        // episode's load, so the same state is not loaded twice.
        if (knet_rb_get_phase(rb) == KNET_RB_BASELINE && knet_rb_get_load_tick(rb) == t && !g_rbh.episode_snap_applied) {
            g_rbh.episode_snap_applied = 1;
            g_rbh.episode_load_tick = t;
            pin_baseline_from_ring(t);
            rb_log("corvane: rb realign also episode snap load=%u (handshake)\n", t);
            maybe_send_baseline();
        }
        return true;
    }
    // The pin is not moved to t here. It stays at the episode's load tick, where a later replay
    // again can still fall back to it.
    if (rereplay) {
        g_rbh.tip.extend_rereplay = 0;
        rb_log("corvane: rb tip-extend snap applied tick=%u pc=0x%08x (episode pin kept load=%u)\n", t, pc,
               knet_rb_get_load_tick(rb));
        arm_rereplay_after_load(t);
        return true;
    }
    g_rbh.episode_snap_applied = 1;
    g_rbh.episode_load_tick = t;
    if (!use_pin)
        pin_baseline_from_ring(t);
    rb_log("corvane: rb snap applied tick=%u pc=0x%08x (resume deferred)\n", t, pc);
    if (rb_media_active()) {
        if (!md.was_in_fmv) {
            md.was_in_fmv = 1;
            rb_log("corvane: rb FMV rewind-defer ON (depth24/mdec; media_kf=%d)\n", int(md.kf_episode));
        }
        // Widens the known movie range to include t; a lower bound of 0 means not yet set.
        if (md.media_lo == 0 || md.media_lo > t)
            md.media_lo = t;
        if (md.media_hi < t)
            md.media_hi = t;
        // A replay from inside a movie would not reproduce it, so without a keyframe or the
        // ownership shortcut the episode is given up. Tick 0 is exempt.
        if (!md.kf_episode && !g_rbh.ownership_skip_snap && t != 0) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "episode load into FMV media (load=%u)", t);
            abort_episode_realign(reason);
            return false;
        }
    }
    maybe_send_baseline();
    return true;
}

// Delivers the PC left by record_resume. While an episode is active outside the replay phase the
// resume stays pending, so the guest does not run during a handshake or verification.
void psx_netplay_rb_flush_resume()
{
    if (!rb_running() || !g_rbh.pending_resume_valid)
        return;
    KNetRb* rb = g_rbh.rb;
    const uint32_t phase = knet_rb_get_phase(rb);
    if (knet_rb_is_active(rb) && phase != KNET_RB_REPLAY)
        return;
    // A live realignment plays on from its snapshot's tick + 1 once that tick is admitted, with its
    // inputs in the serial port.
    if (psx_netplay_rb_realign_resume_pending() && !np_frame_admitted())
        return;
    CPUState* cpu = rb_cpu();
    uint32_t pc = g_rbh.pending_resume_pc;
    // The recorded PC is tested again at delivery, since it may have waited some time. Without an
    // alternative, the resume and the deferred verification are both dropped before the abort.
    if (!np_pc_acceptable(pc)) {
        const uint32_t alt = pick_snap_resume_pc(cpu, pc);
        rb_log("corvane: rb flush_resume unsafe pc=0x%08x alt=0x%08x\n", pc, alt);
        if (alt == 0) {
            g_rbh.pending_resume_valid = 0;
            g_rbh.empty_span_verify_pending = 0;
            abort_episode("flush_resume: no safe resume pc");
            return;
        }
        pc = alt;
    }
    // Carries out the verification that arm_rereplay_after_load put off when the load tick was
    // already the target.
    if (g_rbh.empty_span_verify_pending && phase == KNET_RB_REPLAY) {
        g_rbh.empty_span_verify_pending = 0;
        rb_log("corvane: rb flush_resume empty-span verify tip=%u pc=0x%08x\n", knet_rb_get_target_tick(rb), pc);
        enter_verify_at_tip(knet_rb_get_target_tick(rb));
    }
    g_rbh.pending_resume_valid = 0;
    g_rbh.wire.replay_progress_ms = rb_now_ms();
    pc = CorvaneV4::resume_pc_substitute(pc);
    g_last_good_bb_pc = pc;
    const bool media = rb_media_active();
    psx_netplay_cd_bisect_note_resume(pc, cpu ? cpu->cop0[kPsxCop0Sr] : 0, rb_live_tick(), media);
    if (cpu)
        cpu->pc = pc;
    // Comes after the bookkeeping, with the pending flag already clear, so the same resume is not
    // delivered twice. Without the hook, the PC written to the CPU is the whole effect.
    if (g_np_machine && g_np_machine->resume_at)
        g_np_machine->resume_at(pc);
}

void arm_rereplay_after_load(uint32_t t)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb_session() || !rb)
        return;
    g_rbh.audit_valid = 0;
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, t);
    g_rbh.tip.extend_prime_tick = t;
    g_rbh.episode_snap_applied = 1;
    g_rbh.pending_load_valid = 0;
    const uint32_t target = knet_rb_get_target_tick(rb);
    // Nothing to replay: with load and target both 100, the session stays at 100 and goes to
    // verification. With target 104 it moves to 101 and tick 101 is armed once its input rows are
    // ready.
    if (target == t) {
        knet_session_set_sim_tick(rb_session(), t);
        g_rbh.needs_advance = 0;
        if (!g_rbh.pending_resume_valid) {
            enter_verify_at_tip(t);
            return;
        }
        // The guest has not yet been resumed from the loaded state, so verification waits for
        // psx_netplay_rb_flush_resume.
        g_rbh.empty_span_verify_pending = 1;
        rb_log("corvane: rb rereplay empty span load=target=%u (defer verify; resume_pending=1)\n", t);
        return;
    }
    knet_session_set_sim_tick(rb_session(), t + 1);
    if (rb_arm_rows_ready(t + 1))
        arm_replay_tick(t + 1);
}

void schedule_episode_rereplay(uint32_t m)
{
    KNetRb* rb = g_rbh.rb;
    const uint32_t l = knet_rb_get_load_tick(rb);
    // Aims for the last tick before the mismatch, but not below the episode's load tick. With l =
    // 100, m = 105 gives 104 and m = 101 gives 100. Testing m against 0 first keeps m - 1 from
    // wrapping.
    const uint32_t prefer = m != 0 && l < m - 1 ? m - 1 : l;
    if (tip_extend_keep_live(prefer))
        return;
    uint32_t load = l;
    bool found = false;
    if (has_snap(prefer)) {
        load = prefer;
        found = true;
    } else {
        // Walks down to the newest stored tick above l, so the least is replayed: for prefer = 104
        // and l = 100 it tries 103, 102 and 101.
        for (uint32_t t = prefer; t > l; --t)
            if (has_snap(t) && t != prefer) {
                load = t;
                found = true;
                break;
            }
    }
    // With no closer snapshot, use l from the ring, then a pin newer than l. Failing both, l is
    // still requested, since a pin at l can serve it.
    if (!found) {
        if (has_snap(l))
            load = l;
        else
            load = g_rbh.pin_valid && g_rbh.pin_tick > l ? g_rbh.pin_tick : l;
    }
    // This just files the request; try_apply_pending_load performs it. An older resume is dropped
    // because it belongs to the state about to be replaced.
    g_rbh.pending_load_valid = 1;
    g_rbh.pending_load_tick = load;
    g_rbh.live_realign_pending = 0;
    g_rbh.tip.extend_rereplay = 1;
    g_rbh.pending_resume_valid = 0;
    g_rbh.episode_snap_applied = 0;
    rb_clear_post_state();
    knet_rb_set_phase(rb, KNET_RB_REPLAY);
    rb_log("corvane: rb tip-extend rereplay load=%u prefer=%u target=%u has_prefer=%d\n", load, prefer,
           knet_rb_get_target_tick(rb), int(has_snap(prefer)));
}
