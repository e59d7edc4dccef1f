// The rollback wire reconcile: when a remote seat's real input arrives for a tick that ran on a
// prediction, it is compared with the prediction and costs nothing, history only, a deferred
// rewind or a rewind episode at once. It also coalesces inputs that arrive while the tip is held,
// and produces the local input at the tip after a replayed frame.
#include <cstdio>
#include <cstdlib>

#include "netplay/knet/knet_input_contract.h"
#include "netplay/knet/knet_session.h"
#include "netplay/psx_netplay_internal.h"
#include "netplay/rollback/psx_netplay_rb_host.h"
#include "netplay/sched/qvo_hash_confirm.h"
#include "netplay/state/psx_netplay_sched.h"
#include "platform/env_switch.h"

namespace {

// Scans the last ticks of each remote seat for predicted rows whose real input has come in, and
// settles each one. In a sweep, cooldown or lockstep, promote_only corrects the history and
// remembers the earliest late correction as a deferred rewind; otherwise full_scan may ask the
// host for a rewind at once, after first retrying the deferred one. While the tip is held,
// tip_hold_coalesce pulls in inputs past the target. NpReconcile carries the deferred request and
// the log suppression from pass to pass, and Counts gathers one pass for the summary.
constexpr uint32_t kWindow = 64;
constexpr uint32_t kScrubAhead = 9;
// A contract verdict above this value settles the row in the history without a rewind.
constexpr int kPromoteAbove = 1;

platform::EnvSwitch s_hc_silent{"PSX_RB_HC_SILENT"}, s_no_produce{"PSX_START_BISECT_NO_REPLAY_PRODUCE"};

NpReconcile& rc() { return g_np_files.reconcile; }

// Read from the environment once and then fixed for the process. It is on by default; text that
// strtol reads as 0, such as \"0\" or \"off\", turns it off.
bool hc_silent()
{
    static const bool on = [] {
        bool v = true;
        if (s_hc_silent.is_set() && !s_hc_silent.text().empty())
            v = std::strtol(s_hc_silent.text().c_str(), nullptr, 10) != 0;
        std::fprintf(stderr,
                     "corvane: rb hc-silent promote %s (button mispredict + hash_confirm through tick → hist only; "
                     "PSX_RB_HC_SILENT=0 disables)\n",
                     v ? "ON" : "OFF");
        return v;
    }();
    return on;
}

// The wire's pad for seat and tick as a history row (the neutral pad when the frame carries none).
bool wire_row(int seat, uint32_t t, QvoInputRow* out)
{
    KNetInputFrame f{};
    // False means the input for this tick has not arrived yet.
    if (!knet_session_peek_remote_input(g_np.session, seat, np_sched_wire_for_sim(t), &f))
        return false;
    PsxNetPad pad{kNpButtonsReleased, {kNpStickCentre, kNpStickCentre, kNpStickCentre, kNpStickCentre}, 0, 1};
    // The neutral pad is built afresh on failure, so nothing a failed conversion may have written
    // is kept.
    if (!np_frame_to_pad(&f, &pad))
        pad = PsxNetPad{kNpButtonsReleased, {kNpStickCentre, kNpStickCentre, kNpStickCentre, kNpStickCentre}, 0, 1};
    netplay_ih_pad_to_frame(&pad, t, 0, out);
    return true;
}

bool predicted_row(int seat, uint32_t t, QvoInputRow* out)
{
    return qvo_ih_get(&g_np.history, seat, t, out) && out->valid && out->predicted;
}

// Every button pressed on the wire is pressed in the history too, and one pressed there is released.
bool release_only(uint16_t h, uint16_t w)
{
    // Buttons are active low, so both masks are inverted first. With h = fffc and w = fffe the
    // pressed sets are 3 and 1: nothing is new and bit 1 was let go, so the result is true.
    const uint16_t pressed_h = uint16_t(~h), pressed_w = uint16_t(~w);
    return h != w && (pressed_w & ~pressed_h) == 0 && (pressed_h & ~pressed_w) != 0;
}

// True if the wire presses a button that the history has released: h = ffff and w = fffe give bit
// 0.
bool new_press(uint16_t h, uint16_t w) { return (uint16_t(~w) & h) != 0; }

// Tallies of one pass. The first_ fields describe the first row settled without a rewind, the req_
// fields the first rewind request.
struct Counts {
    uint32_t hc_silent, no_resim, soft, requests, opened, refused, contract;
    bool have_first;
    uint32_t first_t;
    int first_seat;
    uint16_t pub, wire;
    const char* reason;
    const char* soft_reason;
    uint32_t req_t;
    int req_seat;
    uint16_t req_pub, req_wire;
};

void note_first(Counts& c, uint32_t t, int seat, const QvoInputRow& h, const QvoInputRow& w)
{
    if (c.have_first)
        return;
    c.have_first = true;
    c.first_t = t;
    c.first_seat = seat;
    c.pub = h.buttons;
    c.wire = w.buttons;
}

void promote_history_row(int seat, const QvoInputRow& w) { qvo_ih_promote(&g_np.history, seat, &w); }

// Corrects the row at t. If the only change is a release, the predictions after t that still hold
// the button are corrected too.
void promote_scrub(int seat, uint32_t t, const QvoInputRow& h, const QvoInputRow& w)
{
    promote_history_row(seat, w);
    if (release_only(h.buttons, w.buttons) && h.stick == w.stick)
        np_scrub_ahead_predicted(seat, t, &w);
}

void remember_deferred(uint32_t t, int seat)
{
    NpReconcile& r = rc();
    // Only the earliest tick is kept, because a rewind to it also covers the later ones. A new
    // earliest tick may be logged again.
    if (!r.deferred_valid || t < r.deferred_tick) {
        r.deferred_valid = 1;
        r.deferred_tick = t;
        r.deferred_seat = seat;
        r.deferred_logged = 0;
    }
}

// Clamped at 0 so the subtraction cannot wrap. At sim 100 the scan covers 36 to 100, both ends
// included.
uint32_t window_start(uint32_t sim) { return sim < kWindow ? 0 : sim - kWindow; }

// Calls f(seat, tick, history row, wire row) for every remote seat's predicted row of the window
// whose real input has arrived.
template <typename F>
void for_each_arrived_prediction(uint32_t sim, F&& f)
{
    for (int s = 0; s < g_np.player_count; ++s) {
        if (s == g_np.local_slot)
            continue;
        for (uint32_t t = window_start(sim); t <= sim; ++t) {
            // Each row is looked up only when its turn comes, so a scrub made by f at one tick is
            // seen at the ticks after it.
            QvoInputRow h, w;
            if (predicted_row(s, t, &h) && wire_row(s, t, &w))
                f(s, t, h, w);
        }
    }
}

// Settles rows without asking for a rewind. Late corrections are left to a later pass through
// remember_deferred, except where matching digests make a replay needless.
void promote_only(uint32_t sim, Counts& c)
{
    for_each_arrived_prediction(sim, [&](int s, uint32_t t, const QvoInputRow& h, const QvoInputRow& w) {
        const bool same_buttons = h.buttons == w.buttons;
        // The prediction was right, so the row only becomes a real one.
        if (same_buttons && h.stick == w.stick) {
            promote_history_row(s, w);
            return;
        }
        if (same_buttons) {
            np_sched_note_mispredict(sim - t);
            promote_history_row(s, w);
            ++c.no_resim;
            note_first(c, t, s, h, w);
            // The current tick needs no rewind; only a tick already completed is deferred.
            if (t < sim)
                remember_deferred(t, s);
            return;
        }
        // The scan ends at sim, so this is the current tick, and its mispredict depth is 0.
        if (t >= sim) {
            np_sched_note_mispredict(0);
            promote_history_row(s, w);
            ++c.no_resim;
            note_first(c, t, s, h, w);
            return;
        }
        // If the digests agree through t, the wrong prediction did not change the game state. The
        // row is corrected without a mispredict being reported or a rewind deferred.
        if (hc_silent() && qvo_hc_confirm_through(&g_np.hc, t)) {
            promote_scrub(s, t, h, w);
            ++c.hc_silent;
            note_first(c, t, s, h, w);
            return;
        }
        np_sched_note_mispredict(sim - t);
        promote_history_row(s, w);
        remember_deferred(t, s);
        ++c.no_resim;
        note_first(c, t, s, h, w);
    });
}

// Asks the host for an episode starting at t and counts the answer.
void request_rewind(uint32_t t, int s, const QvoInputRow& h, const QvoInputRow& w, Counts& c)
{
    NpReconcile& r = rc();
    // The request fields describe one request at a time, so a nested call returns without touching
    // them.
    if (r.request_in_progress)
        return;
    ++r.rewind_requests;
    r.request_in_progress = 1;
    r.request_tick = t;
    r.request_seat = s;
    if (c.requests++ == 0) {
        c.req_t = t;
        c.req_seat = s;
        c.req_pub = h.buttons;
        c.req_wire = w.buttons;
    }
    // The history is corrected before the host is asked, so the correction stands even if the host
    // refuses.
    promote_scrub(s, t, h, w);
    if (psx_netplay_rb_begin_rewind(t, s)) {
        ++c.opened;
        // An opened episode takes over from the live tick, so its admission is withdrawn.
        g_np.admitted = 0;
    } else {
        if (psx_netplay_rb_tip_holding())
            psx_netplay_rb_tip_hold_block_quiet(1);
        ++c.refused;
    }
    r.request_in_progress = 0;
}

// Puts each arrived row through the checks in order of cost: digest agreement, the input contract,
// a soft release, and last a rewind request.
void full_scan(uint32_t sim, bool fmv_defer, Counts& c)
{
    KNetInputContractParams params;
    knet_input_contract_params_init_defaults(&params);
    for_each_arrived_prediction(sim, [&](int s, uint32_t t, const QvoInputRow& h, const QvoInputRow& w) {
        const int late = t < sim ? 1 : 0;
        uint32_t gate_tick = t;
        KNetInputContractHooks hooks{};
        // The promote hook gets the tick through this pointer, which stays valid because the hooks
        // are used only within this call.
        hooks.user = &gate_tick;
        hooks.promote = host_hash_confirm_promote;
        KNetInputContractFrame hc_frame, wc_frame;
        qvo_ih_frame_to_contract(&h, &hc_frame);
        qvo_ih_frame_to_contract(&w, &wc_frame);
        const bool same_buttons = h.buttons == w.buttons;
        bool mispredict = false;
        if (same_buttons && h.stick == w.stick) {
            if (knet_input_contract_stick_replace_decide(&hc_frame, &wc_frame, late, &params, &hooks) >
                kPromoteAbove) {
                promote_history_row(s, w);
                return;
            }
        } else if (same_buttons) {
            np_sched_note_mispredict(sim - t);
            mispredict = true;
        } else if (late) {
            // As in promote_only, a late button change with digests that agree through t costs
            // history only.
            if (hc_silent() && qvo_hc_confirm_through(&g_np.hc, t)) {
                promote_scrub(s, t, h, w);
                ++c.hc_silent;
                note_first(c, t, s, h, w);
                return;
            }
            np_sched_note_mispredict(sim - t);
            mispredict = true;
        } else {
            np_sched_note_mispredict(0);
            mispredict = true;
        }
        // The contract may still accept a mispredicted row as good enough; it is then corrected
        // and not replayed.
        if (mispredict &&
            knet_input_contract_stick_replace_decide(&hc_frame, &wc_frame, late, &params, &hooks) > kPromoteAbove) {
            promote_scrub(s, t, h, w);
            ++c.contract;
            return;
        }
        const bool rel = release_only(h.buttons, w.buttons) && h.stick == w.stick;
        if (!fmv_defer) {
            // Just after a media unlock a pure release is taken softly instead of opening an
            // episode.
            if (rel && psx_netplay_rb_fmv_unlock_grace_active()) {
                promote_scrub(s, t, h, w);
                ++c.soft;
                c.soft_reason = "unlock-grace-release";
                note_first(c, t, s, h, w);
                return;
            }
            request_rewind(t, s, h, w, c);
            return;
        }
        // While media defers rewinds, a release is settled in the history alone.
        if (rel) {
            promote_scrub(s, t, h, w);
            ++c.soft;
            note_first(c, t, s, h, w);
            return;
        }
        // Under the same deferral a change with no new press, such as a stick move, also stays in
        // the history. Only a new press goes on to request a rewind.
        if (!new_press(h.buttons, w.buttons)) {
            promote_history_row(s, w);
            if (mispredict) {
                ++c.no_resim;
                c.reason = "fmv-nopress";
                note_first(c, t, s, h, w);
            }
            return;
        }
        request_rewind(t, s, h, w, c);
    });
}

// While the tip is held, inputs that change the held buttons ahead of the target extend it.
void tip_hold_coalesce()
{
    const uint32_t target = psx_netplay_rb_episode_target();
    const uint32_t runway = psx_netplay_rb_tip_runway();
    // Without a target or a runway there is no span ahead of the tip to look at.
    if (target == 0 || runway == 0)
        return;
    NpReconcile& r = rc();
    for (int s = 0; s < g_np.player_count; ++s) {
        if (s == g_np.local_slot)
            continue;
        QvoInputRow at;
        // The row at the target is the reference that later inputs are compared with.
        if (!qvo_ih_get(&g_np.history, s, target, &at) || !at.valid)
            continue;
        uint32_t edge = 0;
        // Finds the first tick past the target whose input differs. With target 100 and runway 4
        // it looks at 101 to 104, and it stops at the first tick that has not arrived, since what
        // follows a gap is not yet usable.
        for (uint32_t e = target + 1; e <= target + runway; ++e) {
            QvoInputRow w;
            if (!wire_row(s, e, &w))
                break;
            if (w.buttons != at.buttons || w.stick != at.stick) {
                edge = e;
                break;
            }
        }
        if (edge == 0)
            continue;
        // Every row up to and including the edge becomes real, so the span up to the edge holds no
        // predictions.
        for (uint32_t e = target + 1; e <= edge; ++e) {
            QvoInputRow w;
            if (!wire_row(s, e, &w))
                break;
            promote_history_row(s, w);
        }
        QvoInputRow ew;
        if (wire_row(s, edge, &ew) && release_only(at.buttons, ew.buttons) && at.stick == ew.stick)
            np_scrub_ahead_predicted(s, edge, &ew);
        // The same tip and edge come up on pass after pass, so repeats are counted and reported
        // with the next new pair.
        if (r.last_coalesce_tip == int64_t(target) && r.last_coalesce_edge == int64_t(edge)) {
            ++r.coalesce_suppressed;
        } else {
            if (r.coalesce_suppressed)
                std::fprintf(stderr, "corvane: rb tip-hold coalesce-ahead (suppressed %u repeats)\n",
                             r.coalesce_suppressed);
            r.coalesce_suppressed = 0;
            r.last_coalesce_tip = target;
            r.last_coalesce_edge = edge;
            std::fprintf(stderr, "corvane: rb tip-hold coalesce-ahead tip=%u edge=%u slot=%d tip_btn=%04x\n", target,
                         edge, s, at.buttons);
        }
        // Extending the held episode is tried first, and a new rewind only if that is refused.
        // Success for one seat ends the pass; the other seats get their turn later.
        if (psx_netplay_rb_tip_extend(edge, s) || psx_netplay_rb_begin_rewind(edge, s))
            return;
        psx_netplay_rb_tip_hold_block_quiet(1);
    }
}

// Logs what the pass did, one line per kind of outcome. Rows settled by the contract alone do not
// count as something to report.
void summary(uint32_t sim, const Counts& c)
{
    const uint32_t total = c.hc_silent + c.no_resim + c.soft + c.requests;
    if (total == 0)
        return;
    NpReconcile& r = rc();
    // A second pass at the same tick is only counted, unless it promoted rows on matching digests
    // or opened an episode.
    if (r.last_summary_sim == int64_t(sim) && c.hc_silent == 0 && c.opened == 0) {
        ++r.summaries_suppressed;
        return;
    }
    if (r.summaries_suppressed)
        std::fprintf(stderr, "corvane: rb wire diag (+%u similar pumps suppressed)\n", r.summaries_suppressed);
    r.summaries_suppressed = 0;
    r.last_summary_sim = sim;
    if (c.hc_silent)
        std::fprintf(stderr,
                     "corvane: rb wire hc-silent-promote sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x (digests "
                     "matched through t — hist only, no resim)\n",
                     sim, c.hc_silent, c.first_t, c.first_seat, c.pub, c.wire);
    if (c.no_resim)
        std::fprintf(stderr,
                     "corvane: rb wire promote-no-resim sim=%u n=%u reason=%s first_t=%u slot=%d pub=%04x wire=%04x "
                     "(hist ok; sim NOT rolled back — remote feels rejected)\n",
                     sim, c.no_resim, c.reason ? c.reason : "?", c.first_t, c.first_seat, c.pub, c.wire);
    if (c.soft)
        std::fprintf(stderr, "corvane: rb wire soft-promote release-only sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x%s%s\n",
                     sim, c.soft, c.first_t, c.first_seat, c.pub, c.wire, c.soft_reason ? " reason=" : "",
                     c.soft_reason ? c.soft_reason : "");
    if (c.requests)
        std::fprintf(stderr,
                     "corvane: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → episode_open=%u "
                     "begin_refused=%u contract_promote=%u\n",
                     sim, c.req_t, c.req_seat, c.req_pub, c.req_wire, c.opened, c.refused, c.contract);
}

}  // namespace

void np_reconcile_reset()
{
    g_np_files.reconcile = NpReconcile{};
    // Zero is a valid seat and tick, so -1 marks these fields as unset; no unsigned tick equals it
    // after widening.
    g_np_files.reconcile.deferred_seat = -1;
    g_np_files.reconcile.last_summary_sim = -1;
    g_np_files.reconcile.last_coalesce_tip = g_np_files.reconcile.last_coalesce_edge = -1;
}

void np_rollback_reconcile_wire()
{
    if (!np_session_ready() || !g_np.rollback || !knet_session_is_running(g_np.session))
        return;
    const uint32_t sim = knet_session_sim_tick(g_np.session);
    // All four answers are fetched before any choice is made, so each question is put to the host
    // once in every pass, whichever branch follows.
    const bool sweep = psx_netplay_rb_take_promote_sweep() != 0;
    const bool cooldown = psx_netplay_rb_rewind_suppressed() != 0;
    const bool fmv_defer = psx_netplay_rb_fmv_defer_rewind() != 0;
    const bool no_invent = psx_netplay_rb_lockstep_no_invent() != 0;
    Counts c{};
    c.reason = sweep ? "sweep" : cooldown ? "cooldown" : no_invent ? "fmv-lockstep" : nullptr;
    NpReconcile& r = rc();
    if (sweep || cooldown || no_invent) {
        promote_only(sim, c);
    } else {
        // The deferred rewind goes first, so an episode for the oldest correction is asked for
        // before the scan adds newer ones.
        if (r.deferred_valid && !fmv_defer && !r.request_in_progress) {
            // Digests that now agree through the deferred tick show that the correction made no
            // difference, so the request is dropped.
            if (qvo_hc_confirm_through(&g_np.hc, r.deferred_tick)) {
                r.deferred_valid = 0;
            } else if (!psx_netplay_rb_active() && !psx_netplay_rb_tip_holding() && !psx_netplay_rb_load_pending()) {
                if (!r.deferred_logged) {
                    r.deferred_logged = 1;
                    std::fprintf(stderr,
                                 "corvane: rb deferred rewind t=%u slot=%d (completed-tick correction was promote-only "
                                 "in cooldown)\n",
                                 r.deferred_tick, r.deferred_seat);
                }
                // A refusal leaves the request in place, and a later pass tries again.
                if (psx_netplay_rb_begin_rewind(r.deferred_tick, r.deferred_seat)) {
                    g_np.admitted = 0;
                    r.deferred_valid = 0;
                }
            }
        }
        full_scan(sim, fmv_defer, c);
    }
    // Coalescing waits until the held tip is stable: no request under way, no load pending and no
    // replay running.
    if (!r.request_in_progress && psx_netplay_rb_tip_holding() && !psx_netplay_rb_load_pending() &&
        !psx_netplay_rb_is_resimulating())
        tip_hold_coalesce();
    summary(sim, c);
}

void np_scrub_ahead_predicted(int seat, uint32_t from, const QvoInputRow* row)
{
    if (!row)
        return;
    const uint32_t sim = knet_session_sim_tick(g_np.session);
    // Reaches nine ticks past the live one, so 100 gives 109. If the sum would wrap, the end stays
    // at sim.
    uint32_t end = sim + kScrubAhead < sim ? sim : sim + kScrubAhead;
    if (psx_netplay_rb_tip_holding()) {
        // A held tip reaches to the end of its runway instead, but never less far than the live
        // tick.
        const uint32_t tip = psx_netplay_rb_episode_target() + psx_netplay_rb_tip_runway();
        end = sim > tip ? sim : tip;
    }
    if (from >= end)
        return;
    uint32_t n = 0;
    for (uint32_t i = from + 1; i <= end; ++i) {
        QvoInputRow h;
        // Real rows are left alone, and so are predictions that already match.
        if (!predicted_row(seat, i, &h) || (h.buttons == row->buttons && h.stick == row->stick))
            continue;
        // The row is copied under each later tick and marked as real input, so it no longer counts
        // as a prediction.
        QvoInputRow copy = *row;
        copy.tick = i;
        copy.predicted = 0;
        copy.valid = 1;
        qvo_ih_promote(&g_np.history, seat, &copy);
        ++n;
    }
    if (n)
        std::fprintf(stderr, "corvane: rb scrub-ahead release slot=%d from=%u end=%u sim=%u n=%u btn=%04x\n", seat, from,
                     end, sim, n, row->buttons);
}

void np_rb_produce_local_tip_for_sim(uint32_t t)
{
    // Only the session's current tick may be produced; a call for any other tick is ignored.
    if (!np_session_ready() || !knet_session_is_running(g_np.session) || t != knet_session_sim_tick(g_np.session))
        return;
    if (s_no_produce.is_set() && s_no_produce.text() == "1") {
        static const bool announced = [] {
            std::fprintf(stderr, "corvane: start-bisect NO Replay tip produce\n");
            return true;
        }();
        (void)announced;
        return;
    }
    // Kept for the trace below, which reports the buttons before and after the live pad is staged.
    const uint16_t staged_before = g_np.staged_valid ? g_np.staged_pad.buttons : kNpButtonsReleased;
    if (g_np.live_valid) {
        g_np.staged_pad = g_np.live_pad;
        psx_netplay_normalize_pad(&g_np.staged_pad);
        g_np.staged_pad.present = 1;
        g_np.staged_valid = 1;
    }
    // The staged tick is invalid while the session prepares the tip, so the previous tick number
    // cannot be taken for t.
    g_np.staged_tick_valid = 0;
    knet_session_prepare_local_tip(g_np.session, t);
    g_np.staged_tick = t;
    g_np.staged_tick_valid = 1;
    np_pad_trace_tip(t, staged_before, g_np.staged_valid ? g_np.staged_pad.buttons : kNpButtonsReleased);
}
