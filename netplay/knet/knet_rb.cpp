/*
 * Holds the state of one rollback episode and a table of input rows, one per tick and seat. An
 * episode starts in begin_episode, which drops the old seal; seal_inputs then fills the table from
 * the host callback, and rows from other machines arrive through apply_peer_seal_rows, which may
 * also lengthen the seal. The caller moves the phase through replay and verify to commit or abort.
 * Per-seat bit masks record which rows are settled. The resolved_through tick carries over between
 * episodes and helps decide the light-tip flag. Episode events wait in a separate small queue.
 */
#include "netplay/knet/knet_rb.h"

#include <cstdlib>

namespace {

constexpr uint32_t kDefaultPlayers = 2;
constexpr uint32_t kTipRunwayMax = 32;
constexpr int32_t kTipSealSlackOn = 2;
constexpr uint32_t kTipSealSlackMax = 8;
constexpr uint32_t kLightTipDepthDefault = 16;
constexpr uint32_t kLightTipDepthMax = 32;
// Without a resolved-through tick, only an episode this shallow is a light tip.
constexpr uint32_t kLightTipShallow = 2;
// Compared with a strict less-than, so it admits the same depths 0 to 2 as kLightTipShallow, which
// is compared inclusively.
constexpr uint32_t kLightTipCandidateShallow = 3;
// One slot stays empty so that a full queue differs from an empty one, which leaves room for 7
// events.
constexpr uint32_t kEventSlots = 8;

}  // namespace

struct KNetRb {
    KNetRbConfig config;
    KNetRbHostCallbacks cb;
    uint32_t phase;
    uint32_t epoch_id;
    uint32_t mismatch_tick, load_tick, target_tick;
    int32_t corrected_slot;
    uint8_t local_begin, from_peer_notify, corr_flags;
    QvoInputRow* rows;  // seal_window x 8, seat-major within a tick
    // Sealing and extending both keep target_tick at seal_base_tick + seal_span - 1.
    uint32_t seal_span;
    uint32_t seal_base_tick;
    uint8_t inputs_sealed;
    // Bit i of a seat's mask marks row i as settled: confirmed by the host or delivered by a peer.
    uint64_t peer_rows[kKNetRbSeats];
    // begin_episode leaves this alone, because it judges the new episode against the value earlier
    // ones left behind.
    uint32_t resolved_through;
    KNetRbEpisodeEvent events[kEventSlots];
    uint32_t event_head, event_tail;
};

namespace {

// Neither overload checks bounds; callers keep index below seal_window and seat below 8. Row 3 of
// seat 2 is element 26.
QvoInputRow& row_at(KNetRb* rb, uint32_t index, uint32_t seat) { return rb->rows[index * kKNetRbSeats + seat]; }
const QvoInputRow& row_at(const KNetRb* rb, uint32_t index, uint32_t seat) { return rb->rows[index * kKNetRbSeats + seat]; }

bool row_usable(const QvoInputRow& r) { return r.valid && !r.predicted; }

// Fills row `index` (tick t) of every seat from the host; rows of other seats count only when the
// host holds them confirmed, and those become authoritative.
void fill_rows(KNetRb* rb, uint32_t index, uint32_t t)
{
    for (uint32_t s = 0; s < kKNetRbSeats; ++s) {
        QvoInputRow& r = row_at(rb, index, s);
        // Cleared first, so a row the host cannot supply stays invalid but still carries its tick.
        r = QvoInputRow{};
        r.tick = t;
        QvoInputRow temp{};
        const bool got = rb->cb.get_input_row(rb->cb.user, int(s), t, &temp);
        // The local seat takes whatever the host returned, predicted or not, and gets no mask bit
        // here; seat_row_authoritative judges it by its valid flag alone.
        if (s == rb->config.local_slot) {
            if (got) {
                r = temp;
                r.tick = t;
            }
        } else if (got && row_usable(temp)) {
            r = temp;
            r.tick = t;
            if (index < kKNetRbTrackedRows)
                rb->peer_rows[s] |= uint64_t(1) << index;
        }
    }
}

// Extension stops at 64 rows even when the window is 128, because the masks have only 64 bits.
uint32_t extension_limit(const KNetRb* rb)
{
    return rb->config.seal_window < kKNetRbTrackedRows ? rb->config.seal_window : kKNetRbTrackedRows;
}

// Commit and abort lie past this range, so a finished episode can't grow.
bool extension_allowed(const KNetRb* rb)
{
    return rb->inputs_sealed && rb->phase >= KNET_RB_SEAL && rb->phase <= KNET_RB_TIP_HOLD;
}

void raise_resolved(KNetRb* rb, uint32_t tick)
{
    if (rb->resolved_through < tick)
        rb->resolved_through = tick;
}

// Tests tick against the base before subtracting, since the unsigned difference would otherwise
// wrap. With base 100 and span 8 it accepts ticks 100 to 107.
bool span_holds(const KNetRb* rb, int seat, uint32_t tick)
{
    return rb && rb->inputs_sealed && seat >= 0 && uint32_t(seat) < kKNetRbSeats && tick >= rb->seal_base_tick &&
           tick - rb->seal_base_tick < rb->seal_span;
}

uint64_t wanted_mask(const KNetRb* rb)
{
    // Shifting a 64-bit value by 64 is undefined, so spans of 64 and more take the all-ones
    // branch. A span of 5 gives 0x1F.
    return rb->seal_span >= kKNetRbTrackedRows ? ~uint64_t(0) : (uint64_t(1) << rb->seal_span) - 1;
}

}  // namespace

KNetRb* knet_rb_create(const KNetRbConfig* config, const KNetRbHostCallbacks* callbacks)
{
    if (!config || !callbacks || !callbacks->load_state || !callbacks->advance_sim || !callbacks->get_input_row)
        return nullptr;
    KNetRbConfig c = *config;
    if (c.seal_window == 0 || c.seal_window > kKNetRbSealWindowMax)
        c.seal_window = kKNetRbSealWindowMax;
    c.players = c.players == 0 ? kDefaultPlayers : c.players > kKNetRbSeats ? kKNetRbSeats : c.players;
    if (c.tip_runway > kTipRunwayMax)
        c.tip_runway = kTipRunwayMax;
    // Zero asks for the default, which is 2 with a runway and 0 without; -1 turns the slack off
    // explicitly. The stored value ends up within 0 to 8, so suggest_target can cast it to
    // unsigned.
    if (c.tip_seal_slack == 0)
        c.tip_seal_slack = c.tip_runway != 0 ? kTipSealSlackOn : 0;
    else if (c.tip_seal_slack == -1)
        c.tip_seal_slack = 0;
    else if (uint32_t(c.tip_seal_slack) > kTipSealSlackMax)
        c.tip_seal_slack = int32_t(kTipSealSlackMax);
    if (c.light_tip_max_depth == 0)
        c.light_tip_max_depth = kLightTipDepthDefault;
    else if (c.light_tip_max_depth > kLightTipDepthMax)
        c.light_tip_max_depth = kLightTipDepthMax;
    // Checked after players is normalised: a count of 0 has become 2, so slot 1 passes and slot 2
    // is refused.
    if (c.local_slot >= c.players)
        return nullptr;
    // Zeroed memory already means the live phase, nothing sealed and an empty queue; only
    // corrected_slot needs a different idle value.
    auto* rb = static_cast<KNetRb*>(std::calloc(1, sizeof(KNetRb)));
    if (!rb)
        return nullptr;
    rb->rows = static_cast<QvoInputRow*>(std::calloc(size_t(c.seal_window) * kKNetRbSeats, sizeof(QvoInputRow)));
    if (!rb->rows) {
        std::free(rb);
        return nullptr;
    }
    rb->config = c;
    rb->cb = *callbacks;
    rb->corrected_slot = -1;
    return rb;
}

void knet_rb_destroy(KNetRb* rb)
{
    if (!rb)
        return;
    std::free(rb->rows);
    std::free(rb);
}

// Keeps the config, the callbacks and the row allocation. Old row contents need no wiping, because
// the readers refuse to work while inputs_sealed is 0. Events still waiting are discarded.
void knet_rb_session_reset(KNetRb* rb)
{
    if (!rb)
        return;
    rb->phase = KNET_RB_LIVE;
    rb->corrected_slot = -1;
    rb->epoch_id = rb->mismatch_tick = rb->load_tick = rb->target_tick = 0;
    rb->local_begin = rb->from_peer_notify = rb->corr_flags = 0;
    rb->seal_span = rb->seal_base_tick = 0;
    rb->inputs_sealed = 0;
    for (uint64_t& m : rb->peer_rows)
        m = 0;
    rb->event_head = rb->event_tail = 0;
}

// The getters accept a null coordinator and then report the idle value: 0 or false, -1 for the
// corrected slot and 16 for the light-tip depth.
uint32_t knet_rb_get_phase(const KNetRb* rb) { return rb ? rb->phase : 0; }
uint32_t knet_rb_get_epoch_id(const KNetRb* rb) { return rb ? rb->epoch_id : 0; }
uint32_t knet_rb_get_mismatch_tick(const KNetRb* rb) { return rb ? rb->mismatch_tick : 0; }
uint32_t knet_rb_get_load_tick(const KNetRb* rb) { return rb ? rb->load_tick : 0; }
uint32_t knet_rb_get_target_tick(const KNetRb* rb) { return rb ? rb->target_tick : 0; }
int32_t knet_rb_get_corrected_slot(const KNetRb* rb) { return rb ? rb->corrected_slot : -1; }
bool knet_rb_is_from_peer_notify(const KNetRb* rb) { return rb && rb->from_peer_notify; }
uint8_t knet_rb_get_corr_flags(const KNetRb* rb) { return rb ? rb->corr_flags : 0; }
bool knet_rb_recommend_light_tip(const KNetRb* rb) { return rb && (rb->corr_flags & kKNetRbLightTip); }
uint32_t knet_rb_get_tip_runway(const KNetRb* rb) { return rb ? rb->config.tip_runway : 0; }
int32_t knet_rb_get_tip_seal_slack(const KNetRb* rb) { return rb ? rb->config.tip_seal_slack : 0; }
uint32_t knet_rb_get_light_tip_max_depth(const KNetRb* rb)
{
    return rb ? rb->config.light_tip_max_depth : kLightTipDepthDefault;
}
uint32_t knet_rb_get_seal_window(const KNetRb* rb) { return rb ? rb->config.seal_window : 0; }
uint32_t knet_rb_get_players(const KNetRb* rb) { return rb ? rb->config.players : 0; }
bool knet_rb_inputs_sealed(const KNetRb* rb) { return rb && rb->inputs_sealed; }
uint32_t knet_rb_get_seal_span(const KNetRb* rb) { return rb ? rb->seal_span : 0; }
uint32_t knet_rb_get_seal_base_tick(const KNetRb* rb) { return rb ? rb->seal_base_tick : 0; }
uint32_t knet_rb_resolved_through(const KNetRb* rb) { return rb ? rb->resolved_through : 0; }

// Commit and abort still count as active until the phase is put back to live.
bool knet_rb_is_active(const KNetRb* rb) { return rb && rb->phase != KNET_RB_LIVE; }
bool knet_rb_is_resimulating(const KNetRb* rb)
{
    return rb && rb->phase >= KNET_RB_BASELINE && rb->phase <= KNET_RB_VERIFY;
}
bool knet_rb_is_tip_holding(const KNetRb* rb) { return rb && rb->phase == KNET_RB_TIP_HOLD; }

// Stores the phase without checking the transition, so the order of phases is the caller's duty.
void knet_rb_set_phase(KNetRb* rb, uint32_t phase)
{
    if (!rb)
        return;
    rb->phase = phase;
    if (phase == KNET_RB_COMMIT || phase == KNET_RB_ABORT)
        raise_resolved(rb, rb->target_tick);
}

// Must run before seal_inputs, as it clears the seal and the masks that sealing fills. The event's
// target is provisional: seal_inputs replaces it with the last tick it really sealed.
void knet_rb_begin_episode(KNetRb* rb, const KNetRbEpisodeEvent* event)
{
    if (!rb || !event)
        return;
    rb->epoch_id = event->epoch_id;
    rb->mismatch_tick = event->mismatch_tick;
    rb->load_tick = event->load_tick;
    rb->target_tick = event->target_tick;
    rb->corrected_slot = event->corrected_slot;
    rb->local_begin = event->local_begin;
    rb->from_peer_notify = event->from_peer_notify;
    rb->corr_flags = event->corr_flags;
    const uint32_t load = rb->load_tick, target = rb->target_tick;
    // Adds the light-tip flag to locally detected episodes only; a flag already set in the event
    // is kept either way. With nothing resolved, load 100 and target 102 qualify but target 103
    // does not. With resolved_through at 90 and a maximum depth of 16, load 100 and target 116
    // qualify, while load 89 does not.
    if (!rb->from_peer_notify && target >= load && target - load <= rb->config.light_tip_max_depth &&
        (rb->resolved_through == 0 ? target - load <= kLightTipShallow : load >= rb->resolved_through))
        rb->corr_flags |= kKNetRbLightTip;
    rb->inputs_sealed = 0;
    rb->seal_span = 0;
    rb->phase = KNET_RB_SEAL;
    // Bits left from the previous episode would make its rows count as delivered for this one.
    for (uint64_t& m : rb->peer_rows)
        m = 0;
}

uint32_t knet_rb_suggest_target(const KNetRb* rb, uint32_t mismatch, uint32_t live)
{
    const uint32_t m = mismatch > live ? mismatch : live;
    if (!rb || rb->config.tip_seal_slack == 0)
        return m;
    // Mismatch 100, live 105 and slack 2 give 107. If the sum wraps past the top of the tick
    // range, the plain maximum is returned instead.
    const uint32_t sum = m + uint32_t(rb->config.tip_seal_slack);
    return sum < m ? m : sum;
}

bool knet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t floor, uint32_t max_depth)
{
    // The order check comes first, so the unsigned depth can't wrap. A floor of 0 means no
    // resolved tick is known, and then only depths up to 2 pass.
    if (target < load || target - load > max_depth)
        return false;
    return floor != 0 ? load >= floor : target - load < kLightTipCandidateShallow;
}

bool knet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t floor)
{
    return knet_rb_is_light_tip_candidate_ex(load, target, floor, kLightTipDepthDefault);
}

// Leaves the phase and the masks of earlier rows alone, so begin_episode has to come first. A
// reversed range returns from and seals nothing.
uint32_t knet_rb_seal_inputs(KNetRb* rb, uint32_t from, uint32_t to)
{
    if (!rb || to < from)
        return from;
    // The full 32-bit range has a count that wraps to 0, which is refused below.
    const uint32_t n = to - from + 1;
    if (n == 0)
        return from;
    // Clips silently, so callers must use the returned tick and not their own to. With a window of
    // 128, sealing 100 to 299 covers 100 to 227 and returns 227.
    const uint32_t d = n < rb->config.seal_window ? n : rb->config.seal_window;
    rb->seal_base_tick = from;
    for (uint32_t i = 0; i < d; ++i)
        fill_rows(rb, i, from + i);
    rb->seal_span = d;
    rb->inputs_sealed = 1;
    rb->target_tick = from + d - 1;
    return rb->target_tick;
}

bool knet_rb_can_extend_target(const KNetRb* rb, uint32_t tick)
{
    if (!rb || !extension_allowed(rb))
        return false;
    // A tick already covered needs no new rows, so it passes even if the seal is longer than the
    // extension limit.
    if (rb->target_tick >= tick)
        return true;
    if (tick < rb->seal_base_tick)
        return false;
    // With base 100 and a limit of 64, tick 163 needs 64 rows and passes, while 164 needs 65 and
    // fails.
    return tick - rb->seal_base_tick + 1 <= extension_limit(rb);
}

bool knet_rb_extend_target(KNetRb* rb, uint32_t tick)
{
    if (!knet_rb_can_extend_target(rb, tick))
        return false;
    if (rb->target_tick < tick) {
        const uint32_t rows = tick - rb->seal_base_tick + 1;
        // Fills only the added rows, so rows already sealed or received from peers keep their
        // contents.
        for (uint32_t i = rb->seal_span; i < rows; ++i)
            fill_rows(rb, i, rb->seal_base_tick + i);
        rb->target_tick = tick;
        rb->seal_span = rows;
    }
    // Verification has to wait until the longer range is replayed. A tip hold keeps its phase, and
    // the step back happens even if the target did not move.
    if (rb->phase == KNET_RB_VERIFY)
        rb->phase = KNET_RB_REPLAY;
    return true;
}

// Reads one seat's rows from the host again. Ticks outside the seal and rows the host lacks are
// skipped, and the result is still true.
bool knet_rb_resign_slot_range(KNetRb* rb, int seat, uint32_t from, uint32_t to)
{
    if (!rb || !rb->inputs_sealed || to < from || seat < 0 || uint32_t(seat) >= kKNetRbSeats)
        return false;
    // The exit test sits at the end of the body because a to of the highest 32-bit value would
    // make an a <= to condition endless.
    for (uint32_t a = from;; ++a) {
        if (span_holds(rb, seat, a)) {
            QvoInputRow temp{};
            if (rb->cb.get_input_row(rb->cb.user, seat, a, &temp)) {
                const uint32_t i = a - rb->seal_base_tick;
                QvoInputRow& r = row_at(rb, i, uint32_t(seat));
                r = temp;
                r.tick = a;
                if (temp.valid && (uint32_t(seat) == rb->config.local_slot || !temp.predicted))
                    rb->peer_rows[seat] |= uint64_t(1) << (i % kKNetRbTrackedRows);
            }
        }
        if (a == to)
            break;
    }
    return true;
}

bool knet_rb_tick_in_sealed_span(const KNetRb* rb, uint32_t tick) { return span_holds(rb, 0, tick); }

// The row is copied out before its valid flag is tested, so out changes even when an invalid row
// gives false. A true result may still be a predicted row.
bool knet_rb_get_sealed_frame(const KNetRb* rb, int seat, uint32_t tick, QvoInputRow* out)
{
    if (!out || !span_holds(rb, seat, tick))
        return false;
    *out = row_at(rb, tick - rb->seal_base_tick, uint32_t(seat));
    return out->valid != 0;
}

bool knet_rb_seat_row_authoritative(const KNetRb* rb, int seat, uint32_t tick)
{
    if (!span_holds(rb, seat, tick))
        return false;
    const uint32_t i = tick - rb->seal_base_tick;
    const QvoInputRow& r = row_at(rb, i, uint32_t(seat));
    if (uint32_t(seat) == rb->config.local_slot)
        return r.valid != 0;
    // The index test also guards the shift, which is undefined from 64 up; later rows are judged
    // by their own flags.
    if (i < kKNetRbTrackedRows && (rb->peer_rows[seat] >> i & 1))
        return true;
    return row_usable(r);
}

// Epoch and base must both match, since start_row counts from the base and would otherwise name
// other ticks. A peer with a shorter target is refused; one with a longer target extends this seal
// first, and if that fails none of its rows are taken.
bool knet_rb_apply_peer_seal_rows(KNetRb* rb, uint32_t epoch, uint32_t base, uint32_t target, int seat,
                                  uint32_t start_row, const QvoInputRow* rows, uint32_t count)
{
    if (!rb || !rows || !rb->inputs_sealed || seat < 0 || uint32_t(seat) >= kKNetRbSeats || epoch != rb->epoch_id ||
        base != rb->seal_base_tick)
        return false;
    if (target < rb->target_tick)
        return false;
    if (target > rb->target_tick && !knet_rb_extend_target(rb, target))
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = start_row + k;
        // Stops on index wraparound or at the end of the seal; rows written before that stay.
        if (i < start_row || i >= rb->seal_span)
            break;
        const QvoInputRow& in = rows[k];
        if (!in.valid)
            continue;
        QvoInputRow& local = row_at(rb, i, uint32_t(seat));
        // A peer's prediction never replaces a confirmed row, yet the mask bit is set below in
        // both cases, because the peer did deliver that row.
        if (!(in.predicted && row_usable(local))) {
            local = in;
            // The tick comes from the position, not from the sender: base 100 and row 6 give 106.
            local.tick = rb->seal_base_tick + i;
        }
        rb->peer_rows[seat] |= uint64_t(1) << (i % kKNetRbTrackedRows);
    }
    return true;
}

bool knet_rb_peer_seal_rows_complete(const KNetRb* rb, int seat)
{
    if (!rb || !rb->inputs_sealed || seat < 0 || uint32_t(seat) >= kKNetRbSeats)
        return false;
    const uint64_t want = wanted_mask(rb);
    return (rb->peer_rows[seat] & want) == want;
}

// Looks only at seats below the player count, as unused seats would never complete. With a single
// player it is true once sealed.
bool knet_rb_all_peer_seal_rows_complete(const KNetRb* rb)
{
    if (!rb || !rb->inputs_sealed)
        return false;
    for (uint32_t s = 0; s < rb->config.players; ++s)
        if (s != rb->config.local_slot && !knet_rb_peer_seal_rows_complete(rb, int(s)))
            return false;
    return true;
}

bool knet_rb_export_seal_rows_chunk(const KNetRb* rb, int seat, uint32_t start_row, uint32_t max, QvoInputRow* out,
                                    uint32_t* count)
{
    if (!rb || !out || !count || !rb->inputs_sealed || seat < 0 || uint32_t(seat) >= kKNetRbSeats)
        return false;
    // A start past the end yields a count of 0 and still true, so a caller can step through
    // chunks. Span 10, start 8 and max 4 give 2 rows.
    const uint32_t left = start_row >= rb->seal_span ? 0 : rb->seal_span - start_row;
    const uint32_t n = max < left ? max : left;
    for (uint32_t k = 0; k < n; ++k)
        out[k] = row_at(rb, start_row + k, uint32_t(seat));
    *count = n;
    return true;
}

void knet_rb_set_peer_convergence(KNetRb* rb, uint32_t tick)
{
    if (rb)
        raise_resolved(rb, tick);
}

// The one way to lower resolved_through; the other paths go through raise_resolved, which only
// moves it up.
void knet_rb_demote_resolved_through(KNetRb* rb, uint32_t tick)
{
    if (rb && rb->resolved_through > tick)
        rb->resolved_through = tick;
}

bool knet_rb_enter_tip_hold(KNetRb* rb)
{
    if (!rb || rb->phase != KNET_RB_VERIFY || !rb->inputs_sealed)
        return false;
    // The target counts as resolved already on entering the hold, before any commit.
    raise_resolved(rb, rb->target_tick);
    rb->phase = KNET_RB_TIP_HOLD;
    return true;
}

void knet_rb_on_post_diverge(KNetRb* rb)
{
    if (rb)
        rb->phase = KNET_RB_VERIFY;
}

void knet_rb_on_post_match(KNetRb* rb)
{
    if (!rb)
        return;
    raise_resolved(rb, rb->target_tick);
    rb->phase = KNET_RB_COMMIT;
}

// Raises the resolved tick as on_post_match does, but leaves the phase unchanged.
void knet_rb_commit_promote_sealed(KNetRb* rb)
{
    if (rb)
        raise_resolved(rb, rb->target_tick);
}

int knet_rb_decide_stick_replace(const KNetRb* rb, const QvoInputRow* local, const QvoInputRow* wire, int completed)
{
    if (!rb)
        return KNET_REPLACE_RESIM;
    KNetInputContractParams params;
    knet_input_contract_params_init_defaults(&params);
    KNetInputContractFrame l, w;
    qvo_ih_frame_to_contract(local, &l);
    qvo_ih_frame_to_contract(wire, &w);
    const KNetRbHostCallbacks& c = rb->cb;
    // Filled by position, so the order must follow the fields of KNetInputContractHooks.
    const KNetInputContractHooks hooks{c.hooks_user, c.identical_row, c.same_buttons, c.stick_delta,
                                       c.veto,       c.promote,       c.digital};
    // A missing row is passed on as null, so the decision can tell it from a converted one.
    return knet_input_contract_stick_replace_decide(local ? &l : nullptr, wire ? &w : nullptr, completed, &params,
                                                    &hooks);
}

void knet_rb_enqueue_event(KNetRb* rb, const KNetRbEpisodeEvent* event)
{
    if (!rb || !event)
        return;
    const uint32_t next = (rb->event_tail + 1) % kEventSlots;
    // When the queue is full the new event is dropped without notice, and the waiting ones are
    // kept.
    if (next == rb->event_head)
        return;
    rb->events[rb->event_tail] = *event;
    rb->event_tail = next;
}

bool knet_rb_drain_next_event(KNetRb* rb, KNetRbEpisodeEvent* out)
{
    if (!rb || !out || rb->event_head == rb->event_tail)
        return false;
    *out = rb->events[rb->event_head];
    rb->event_head = (rb->event_head + 1) % kEventSlots;
    return true;
}

bool knet_rb_has_pending_events(const KNetRb* rb) { return rb && rb->event_head != rb->event_tail; }
