// The steps and queries the episode's phases share, over the host's state record.
#include "netplay/rollback/psx_netplay_rb_episode.h"

#include <cstdio>

#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay.h"
#include "netplay/rollback/psx_netplay_rb_state.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/sched/qvo_input_history.h"
#include "netplay/state/psx_netplay_bound_machine.h"
#include "netplay/state/psx_netplay_digest.h"
#include "netplay/state/psx_netplay_pad_convert.h"
#include "netplay/state/psx_netplay_sched.h"
#include "platform/env_switch.h"
#include "runtime/core/cpu_state.h"

namespace {

// Bounds the cost of one frontier query: the result lies at most 127 ticks past its start.
constexpr uint32_t kFrontierScan = 128;
// A shorter payload does not hold a whole pad, so it is not promoted into the history.
constexpr uint32_t kPadPayloadBytes = 8;

platform::EnvSwitch s_media_kf{"PSX_NET_FMV_MEDIA_KF"};
// The pointers are null until rb_set_phase_hooks fills them, so the hooks must be set before a
// phase calls one.
RbPhaseHooks s_hooks{};

// A row is confirmed when the session holds the seat's whole pad for the tick's wire tick and it
// enters the history, or the history already holds it as real input.
bool seat_confirmed(int seat, uint32_t t)
{
    QvoInputHistory* h = g_rbh.b.history;
    KNetSession* s = rb_session();
    if (s) {
        KNetInputFrame f{};
        const uint32_t wire = np_sched_wire_for_sim(t);
        const int found = uint32_t(seat) == rb_local_seat() ? knet_session_peek_input(s, seat, wire, &f)
                                                            : knet_session_peek_remote_input(s, seat, wire, &f);
        PsxNetPad pad;
        if (found && f.valid && f.length >= kPadPayloadBytes && np_frame_to_pad(&f, &pad)) {
            QvoInputRow row;
            netplay_ih_pad_to_frame(&pad, t, 0, &row);
            // Promotion is a side effect of the question: a frontier query also turns held wire
            // input into real history rows. A refused promotion is not final, as the row already
            // held is examined next.
            if (qvo_ih_promote(h, seat, &row))
                return true;
        }
    }
    QvoInputRow row;
    return qvo_ih_get(h, seat, t, &row) && row.valid && !row.predicted;
}

}  // namespace

// A matching tick is not enough: a pin without data or with size 0 counts as absent.
bool rb_pin_holds(uint32_t t) { return g_rbh.pin_valid && g_rbh.pin_tick == t && g_rbh.pin_data && g_rbh.pin_size; }

// The test for load >= live comes first because there is nothing to replay then and the unsigned
// subtraction would wrap. A distance equal to the window already fails.
bool rb_replay_rows_held(uint32_t load, uint32_t live) { return load >= live || live - load < kQvoIhWindow; }

bool rb_media_active() { return g_np_machine && g_np_machine->media_playing && g_np_machine->media_playing(); }

bool rb_media_kf_on()
{
    // Unset, empty, or text that does not begin with 0 leaves this on. The first call fixes the
    // answer for the whole run.
    static const bool on = !(s_media_kf.is_set() && !s_media_kf.text().empty() && s_media_kf.text()[0] == '0');
    return on;
}

// Walks upwards and stops at the first tick that some seat lacks. From 100 with a gap at 103 the
// result is 102, and with a gap at 100 it is 99. From 0 there is no earlier tick, so 0 can mean
// either that nothing is confirmed or that tick 0 alone is.
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start)
{
    const uint32_t before = start == 0 ? 0 : start - 1;
    // seat_confirmed uses the history without a check of its own, so a missing one has to be
    // handled here.
    if (!g_rbh.b.history)
        return before;
    const int players = rb_players();
    for (uint32_t i = 0; i < kFrontierScan; ++i) {
        const uint32_t t = start + i;
        for (int s = 0; s < players; ++s)
            if (!seat_confirmed(s, t))
                return i == 0 ? before : t - 1;
    }
    // The whole scan passed. From 100 this gives 227, and later ticks may be confirmed as well.
    return start + kFrontierScan - 1;
}

void host_prefresh_seal_range(int seat, uint32_t from, uint32_t to)
{
    KNetSession* s = rb_session();
    if (!s || seat < 0 || !g_rbh.b.history || to < from)
        return;
    // The end is tested after the body instead of in the loop header, so a range that ends at the
    // largest tick stops there rather than wrapping to 0. Ticks with no held frame are passed over
    // and keep their history row.
    for (uint32_t t = from;; ++t) {
        KNetInputFrame f{};
        const uint32_t wire = np_sched_wire_for_sim(t);
        const int found = uint32_t(seat) == rb_local_seat() ? knet_session_peek_input(s, seat, wire, &f)
                                                            : knet_session_peek_remote_input(s, seat, wire, &f);
        PsxNetPad pad;
        if (found && f.length >= kPadPayloadBytes && np_frame_to_pad(&f, &pad)) {
            QvoInputRow row;
            netplay_ih_pad_to_frame(&pad, t, 0, &row);
            qvo_ih_promote(g_rbh.b.history, seat, &row);
        }
        if (t == to)
            break;
    }
}

// Before the inputs are sealed, or outside the sealed span, there are no rows to wait for and the
// tick counts as ready. Otherwise the first seat without an authoritative row ends the check.
bool rb_arm_rows_ready(uint32_t t)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb || !knet_rb_inputs_sealed(rb) || !knet_rb_tick_in_sealed_span(rb, t))
        return true;
    for (int s = 0; s < rb_players(); ++s) {
        if (knet_rb_seat_row_authoritative(rb, s, t))
            continue;
        if (g_rbh.rows_wait_logged_tick != int64_t(t)) {
            g_rbh.rows_wait_logged_tick = t;
            rb_log("corvane: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer seals)\n",
                   t, s);
        }
        return false;
    }
    return true;
}

void arm_replay_tick(uint32_t t)
{
    KNetRb* rb = g_rbh.rb;
    if (!rb)
        return;
    if (g_rbh.b.apply_frame_slot) {
        if (g_rbh.b.publish_hist_sio)
            g_rbh.b.publish_hist_sio(t);
        for (int s = 0; s < rb_players(); ++s) {
            QvoInputRow row;
            // The stick packs two signed axes, the first in the low byte: 0x80FF gives -1 and
            // -128. A seat without a valid sealed row gets no call for this tick.
            if (knet_rb_get_sealed_frame(rb, s, t, &row) && row.valid)
                g_rbh.b.apply_frame_slot(s, t, row.buttons, int8_t(row.stick & 0xFF), int8_t(row.stick >> 8 & 0xFF),
                                         row.analog);
        }
    }
    g_rbh.needs_advance = 1;
    g_rbh.wire.replay_progress_ms = rb_now_ms();
    rb_log("corvane: rb arm sim=%u (target=%u)\n", t, knet_rb_get_target_tick(rb));
    log_resim_tick_audit(t, "arm");
}

// The first letter of the name picks the branch: "arm" reads the recorded digest, while any other
// name not starting with a computes and records a new one.
void log_resim_tick_audit(uint32_t t, const char* name)
{
    const CPUState* cpu = rb_cpu();
    uint32_t dig = 0;
    // The audit is compared with loaded snapshots and pinned baselines, whose PC is a rewritten resume
    // PC rather than where the replayed tick stopped: it leaves the PC out like those comparisons do.
    if (name[0] == 'a') {
        // The state before tick t is the state tick t - 1 ended with, so arming 501 reuses the
        // digest recorded for 500. The test against 0 keeps t - 1 from wrapping.
        if (g_rbh.audit_valid && t != 0 && g_rbh.audit_sim == t - 1)
            dig = g_rbh.audit_core;
        else if (cpu)
            dig = netplay_core_digest_without_pc(cpu);
    } else {
        dig = netplay_core_digest_without_pc(cpu);
        g_rbh.audit_valid = 1;
        g_rbh.audit_sim = t;
        g_rbh.audit_core = dig;
    }
    char seats[160] = "";
    size_t at = 0;
    for (int s = 0; s < rb_players() && at < sizeof seats; ++s) {
        QvoInputRow row;
        // snprintf returns the length it wanted to write, so the position can pass the end of the
        // buffer. The loop condition then stops before the next write would use it.
        if (knet_rb_get_sealed_frame(g_rbh.rb, s, t, &row) && row.valid)
            at += size_t(std::snprintf(seats + at, sizeof seats - at, " s%d=%04x%s", s, row.buttons,
                                       row.analog ? "A" : ""));
        else
            at += size_t(std::snprintf(seats + at, sizeof seats - at, " s%d=----", s));
    }
    rb_log("corvane: rb audit %s sim=%u dig=%08x core=%08x av=00000000 cd=00000000 cyc=%llu%s\n", name, t, dig, dig,
           0ull, seats);
}

// Answers 1 just for a resume outside an episode: an active episode, or a snapshot load still to
// be applied, makes it 0.
int psx_netplay_rb_realign_resume_pending()
{
    return rb_running() && g_rbh.pending_resume_valid && !g_rbh.pending_load_valid && !knet_rb_is_active(g_rbh.rb)
               ? 1
               : 0;
}

// Has to run whenever the target moves or its ticks are replayed, since a digest exchanged for the
// earlier result must not be matched against the new one.
void rb_clear_post_state()
{
    RbWireState& w = g_rbh.wire;
    w.local_post_sent = 0;
    w.peer_post_ok = 0;
    w.peer_post_core = w.peer_post_av = 0;
    w.post_target = 0;
    w.post_verify_logged = 0;
    w.verify_wait_ms = 0;
}

void rb_clear_tip_state()
{
    // The start and end of a holdoff are carried over the clear, so clearing a tip hold neither
    // cuts a running holdoff short nor restarts it.
    const RbTipHold kept = g_rbh.tip;
    g_rbh.tip = RbTipHold{};
    g_rbh.tip.holdoff_t0_ms = kept.holdoff_t0_ms;
    g_rbh.tip.holdoff_through = kept.holdoff_through;
    g_rbh.tip_hold_rereplay_pending = 0;
    g_rbh.tip_hold_rereplay_from = 0;
}

void drop_stashed_begin_of(uint32_t epoch)
{
    if (g_rbh.begin_stash.valid && g_rbh.begin_stash.epoch == epoch)
        g_rbh.begin_stash = RbBeginStash{};
}

// What was learned about ticks after t belongs to the timeline being replaced, so the marks are
// lowered to t and never raised. With t = 500, an agreed span of 480 to 520 becomes 480 to 500,
// and one of 510 to 520 becomes 500 to 500.
void realign_invalidate_evidence(uint32_t t)
{
    if (g_rbh.b.hc)
        qvo_hc_prime_after(g_rbh.b.hc, t);
    if (g_rbh.agreed_valid && g_rbh.agreed_through > t) {
        g_rbh.agreed_through = t;
        if (g_rbh.agreed_span_lo > t)
            g_rbh.agreed_span_lo = t;
    }
    if (g_rbh.peer_resolved_through > t)
        g_rbh.peer_resolved_through = t;
    if (g_rbh.local_advertised_through > t)
        g_rbh.local_advertised_through = t;
    // Snapshots after t would restore the replaced timeline, so they leave the ring together with
    // the marks that vouch for them.
    const uint32_t dropped = g_rbh.snaps ? uint32_t(qvo_snap_ring_drop_after(g_rbh.snaps, t)) : 0;
    if (g_rbh.auth_snap_through > t)
        g_rbh.auth_snap_through = t;
    rb_log("corvane: rb realign evidence clamp tick=%u (snaps_dropped=%u)\n", t, dropped);
}

void rb_clear_rewind_cooldown(const char* why)
{
    g_rbh.rewind_cooldown_until = 0;
    g_rbh.promote_sweep = 0;
    rb_log("corvane: rb rewind cooldown cleared (%s)\n", why);
}

// The table is copied, so the caller's struct need not live on. The getter returns a reference to
// that copy and sees later changes.
void rb_set_phase_hooks(const RbPhaseHooks& hooks) { s_hooks = hooks; }

const RbPhaseHooks& rb_phase_hooks() { return s_hooks; }
