// Input frames, their bundles and acceptance window, the input-set digests and their confirms, the
// admission barrier and delay changes.
#include "netplay/knet/knet_session_input.h"

#include <cstring>

#include "netplay/knet/knet_session_input_internal.h"
#include "netplay/knet/knet_session_record.h"

namespace {

constexpr int64_t kBundleRateLimitMs = 7;  // one bundle per 8 ms for the same end tick
// A confirm is held back while its age is at most this, so on the millisecond clock a repeat
// leaves after 4 ms at the earliest.
constexpr int64_t kConfirmResendMs = 3;
constexpr uint32_t kAcceptSlack = 8;
constexpr uint32_t kNewestLagLimit = 64;
constexpr uint32_t kAckLagLimit = 64;
constexpr uint32_t kAckBackLimit = 63;
constexpr uint32_t kWindowSlack = 8;
constexpr uint32_t kWindowMin = 16;
constexpr uint32_t kWindowMax = 64;
// The same 2 to 20 range that a guest accepts from the host's HELLO, so a delay the host commits
// to through a request can also be adopted there.
constexpr int kMinDelay = 2;
constexpr int kMaxDelay = 20;
constexpr uint32_t kDelayApplyLead = 8;
// Upper bound of what digest_of writes: four tick bytes, then for each seat two length bytes and a
// full payload. A change to that layout must change this sum too.
constexpr size_t kDigestBytesMax = 4 + KNET_MAX_SEATS * (2 + KNET_INPUT_PAYLOAD_BYTES);

int64_t stamp_now(const KNetSession* s)
{
    // Timestamps in the session use 0 for "not set", so a clock reading of 0 is stored as 1.
    int64_t now = knet_session_now(s);
    return now != 0 ? now : 1;
}

// The frame a seat contributes to tick t: 1 and the frame, or 0 when it is missing.
int seat_frame(const KNetSession* s, int seat, uint32_t t, KNetInputFrame* out)
{
    // The local seat's frames live in local_ring, not in rings[local_slot].
    if (seat == s->config.local_slot)
        return knet_ring_get(&s->local_ring, t, out);
    // An empty seat counts as present with a neutral frame, so it never holds up a tick. The
    // digest covers that frame too, so the sides must agree on which seats are occupied.
    if (!knet_session_seat_occupied(s, seat)) {
        *out = knet_neutral_frame(t);
        return 1;
    }
    return knet_ring_get(&s->rings[seat], t, out);
}

uint32_t digest_of(uint32_t t, const KNetInputFrame* frames, int count)
{
    // The tick is written byte by byte, lowest first, so machines of either byte order get the
    // same digest: tick 0x102 gives 02 01 00 00. Each seat adds its length, a zero byte and just
    // the used payload; two seats with 4-byte payloads make 4 + 2 * 6 = 16 bytes. The length keeps
    // bytes of one seat from passing as bytes of the next.
    uint8_t bytes[kDigestBytesMax];
    size_t n = 0;
    bytes[n++] = uint8_t(t);
    bytes[n++] = uint8_t(t >> 8);
    bytes[n++] = uint8_t(t >> 16);
    bytes[n++] = uint8_t(t >> 24);
    for (int i = 0; i < count; ++i) {
        uint8_t len = uint8_t(frames[i].length > KNET_INPUT_PAYLOAD_BYTES ? KNET_INPUT_PAYLOAD_BYTES : frames[i].length);
        bytes[n++] = len;
        bytes[n++] = 0;
        std::memcpy(bytes + n, frames[i].payload, len);
        n += len;
    }
    return knet_proto_checksum(bytes, n);
}

// All seats' frames of tick t; 0 when the local or an occupied seat's frame is missing.
int gather(const KNetSession* s, uint32_t t, KNetInputFrame* frames)
{
    // Stops at the first missing seat, leaving the later entries of `frames` unwritten, so the
    // array is usable only after a 1.
    for (int seat = 0; seat < s->config.player_count; ++seat)
        if (!seat_frame(s, seat, t, &frames[seat]))
            return 0;
    return 1;
}

void set_desync(KNetSession* s, uint32_t t, uint32_t local, uint32_t peer)
{
    // While this flag is set, knet_session_try_admit refuses every tick; knet_session_reset_inputs
    // clears it.
    s->desync = 1;
    s->desync_tick = t;
    s->desync_local = local;
    s->desync_peer = peer;
}

void send_confirm(KNetSession* s, uint32_t t, uint32_t digest)
{
    // The rate limit is kept per ring slot, so confirms of neighbouring ticks don't hold each
    // other back.
    const uint32_t slot = t & KNET_RING_MASK;
    const int64_t now = knet_session_now(s);
    if (s->confirm_sent_at[slot] != 0 && now - s->confirm_sent_at[slot] <= kConfirmResendMs)
        return;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf,
                          knet_proto_encode_input_confirm(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                          s->config.local_slot, s->input_epoch, t, digest));
    s->confirm_sent_at[slot] = now != 0 ? now : 1;
}

// Computes the digest of tick t, stores it and sends its confirm; 0 when a frame is missing or a peer
// confirmed another digest (the desync record is then set).
int compute_and_send_confirm(KNetSession* s, uint32_t t)
{
    KNetInputFrame frames[KNET_MAX_SEATS];
    if (!gather(s, t, frames))
        return 0;
    const uint32_t digest = digest_of(t, frames, s->config.player_count);
    const uint32_t slot = t & KNET_RING_MASK;
    // Stored before the peers are compared, so a mismatch is found in either order: here when the
    // peer's confirm came first, in knet_session_on_confirm when it comes later.
    s->local_confirm[slot] = KNetConfirmEntry{t, digest, 1};
    for (int seat = 0; seat < s->config.player_count; ++seat) {
        if (seat == s->config.local_slot || !knet_session_seat_occupied(s, seat))
            continue;
        const KNetConfirmEntry& peer = s->peer_confirm[slot][seat];
        // Ticks a whole ring apart share a slot, so an entry counts only if it names this tick.
        if (peer.present && peer.tick == t && peer.digest != digest) {
            set_desync(s, t, digest, peer.digest);
            return 0;
        }
    }
    send_confirm(s, t, digest);
    return 1;
}

int stall(KNetSession* s, uint32_t code)
{
    // Returns 0 so that the admission check can return it directly. An episode spans all refusals
    // until a tick is admitted, even when the code changes: stalls at 100, 110 and 130 ms are one
    // episode of three stalls with last_stall_ms 30.
    const int64_t now = knet_session_now(s);
    s->last_stall = code;
    if (s->consecutive_stalls == 0)
        ++s->stall_episodes;
    ++s->consecutive_stalls;
    if (s->stall_start == 0)
        s->stall_start = now != 0 ? now : 1;
    s->last_stall_ms = uint32_t(now - s->stall_start);
    if (s->last_stall_ms > s->longest_stall_ms)
        s->longest_stall_ms = s->last_stall_ms;
    return 0;
}

void store_local(KNetSession* s, uint32_t tick, const KNetInputFrame& sampled)
{
    // The caller's tick replaces the one in the sample: input sampled at tick 100 with a delay of
    // 3 is stored as tick 103.
    KNetInputFrame f = sampled;
    f.tick = tick;
    f.valid = 1;
    if (f.length > KNET_INPUT_PAYLOAD_BYTES)
        f.length = KNET_INPUT_PAYLOAD_BYTES;
    knet_ring_store(&s->local_ring, &f);
}

KNetInputFrame sample_local(KNetSession* s, uint32_t tick)
{
    // The callback starts from a neutral frame, so fields it leaves alone stay neutral.
    KNetInputFrame f = knet_neutral_frame(tick);
    s->callbacks.sample_input(tick, &f, s->callbacks.user_data);
    return f;
}

uint32_t accept_slack(const KNetSession* s) { return s->config.input_redundancy + kAcceptSlack; }

// Whether a received frame of `tick` from a seat whose ring's newest tick is `newest` is taken in.
bool frame_acceptable(const KNetSession* s, uint32_t tick, uint32_t newest)
{
    // A peer may start before this side has seen START, so its first frames are kept whatever
    // their tick.
    if (s->state != KNET_STATE_RUNNING)
        return true;
    // With sim 100, delay 3 and redundancy 4 the slack is 12, so ticks 88 to 115 are taken in. The
    // test sim <= slack keeps the lower bound from wrapping below 0 early in the match.
    const uint32_t sim = s->sim_tick;
    const uint32_t slack = accept_slack(s);
    const uint32_t upper = sim + s->committed_delay + slack;
    if (tick <= upper && (sim <= slack || tick >= sim - slack))
        return true;
    // An older frame still gets in if it extends what the seat has sent and is at most 64 ticks
    // behind: at sim 100, tick 60 is taken when the ring's newest is 50, but tick 35 is not.
    const bool lag_ok = sim < kNewestLagLimit + 1 || tick + kNewestLagLimit >= sim;
    return tick > newest && tick <= upper && lag_ok;
}

// The acknowledgement of a seat's frames: the last tick through which the ring holds every frame
// from the oldest one this side still takes in, so that a frame the link lost is sent again; the
// newest frame held when the ring holds none that recent (0 for an empty ring).
uint32_t held_through(const KNetSession* s, const KNetInputRing* ring)
{
    // With sim 100 and slack 12 the walk starts at 88. A ring holding 88 to 95 and 97 gives 95, so
    // the sender goes back to 96 even though 97 arrived.
    const uint32_t newest = knet_ring_highest_valid(ring);
    const uint32_t slack = accept_slack(s);
    uint32_t t = s->sim_tick > slack ? s->sim_tick - slack : 0;
    // A ring can't hold ticks older than its size, so the walk starts no earlier than the oldest
    // tick that could still be there.
    if (newest >= KNET_RING_SIZE && t < newest - KNET_RING_SIZE + 1)
        t = newest - KNET_RING_SIZE + 1;
    if (t > newest)
        return newest;
    // The first wanted tick is itself missing, so the answer is the tick before it, which makes
    // the sender start again from here.
    if (!knet_ring_has(ring, t))
        return t == 0 ? 0 : t - 1;
    while (t < newest && knet_ring_has(ring, t + 1))
        ++t;
    return t;
}

}  // namespace

// Sends the local frames from the acknowledged tick (or the redundancy window) up to sim + delay.
static void send_bundle(KNetSession* s);

void knet_session_send_input_bundle(KNetSession* s)
{
    // Nothing is sent while a transfer or probe is open, or after a reset until sending is allowed
    // again. knet_session_prime_delay_inputs calls send_bundle directly to pass this check.
    if (s->state != KNET_STATE_RUNNING || knet_session_busy(s) || s->input_send_suppress)
        return;
    send_bundle(s);
}

static void send_bundle(KNetSession* s)
{
    const int64_t now = knet_session_now(s);
    const uint32_t end = s->sim_tick + s->committed_delay;
    // The limit holds only for an unchanged end tick; once the session advances or the delay
    // changes, the next bundle goes out at once.
    if (s->last_bundle_sent && s->last_bundle_end == end && now - s->last_bundle_time <= kBundleRateLimitMs)
        return;
    // At least delay + 1 frames are repeated, whatever the redundancy: sim 100, delay 3 and
    // redundancy 2 give end 103, back 4 and start 100. The comparison below keeps start from
    // wrapping under 0.
    uint32_t back = s->config.input_redundancy ? s->config.input_redundancy : 1;
    if (back < uint32_t(s->committed_delay) + 1)
        back = uint32_t(s->committed_delay) + 1;
    uint32_t start = end + 1 >= back ? end + 1 - back : 0;
    // The delay prefix would otherwise go out only while the session stands at its first ticks (a
    // tick leaves the window once the session passes it), and a peer that lost those datagrams
    // could never play them: until the session has passed the prefix, every bundle starts at 0.
    if (s->sim_tick <= uint32_t(s->committed_delay))
        start = 0;
    // A lagging acknowledgement can only move the start back, never forward: with start 100 and
    // ack 90 the bundle begins at 91. Far behind, it is cut to the newest 64 ticks: end 103 and
    // ack 20 give 40 instead of 21.
    if (s->peer_ack_tick < end && s->peer_ack_tick + 1 < start) {
        start = s->peer_ack_tick + 1;
        if (end >= kAckLagLimit && end - s->peer_ack_tick > kAckLagLimit && start < end - kAckBackLimit)
            start = end - kAckBackLimit;
    }
    // A bundle carries one acknowledgement, for the seat after this one; with two players that is
    // the other side, as seat 1 wraps round to seat 0.
    const uint32_t ack_tick = held_through(s, &s->rings[(s->config.local_slot + 1) % s->config.player_count]);
    KNetInputFrame frames[KNET_MAX_INPUT_FRAMES];
    int count = 0;
    bool sent = false;
    uint8_t buf[KNET_MAX_DATAGRAM];
    // The end is tested inside the body, after the send, so the last tick also flushes a partly
    // filled datagram. A tick not in the ring is skipped, and a long range is split over several
    // datagrams.
    for (uint32_t t = start;; ++t) {
        if (knet_ring_get(&s->local_ring, t, &frames[count]))
            ++count;
        if (count == KNET_MAX_INPUT_FRAMES || (t == end && count > 0)) {
            int n = knet_proto_encode_input(buf, sizeof buf, s->config.magic, s->config.session_id,
                                            s->config.local_slot, s->input_epoch, ack_tick, frames, count);
            knet_session_send_raw(s, buf, n);
            ++s->input_sent;
            sent = true;
            count = 0;
        }
        if (t == end)
            break;
    }
    // The rate limit starts only if something went out, so an attempt with no frames can't delay
    // the one that follows right after sampling.
    if (sent) {
        s->last_bundle_end = end;
        s->last_bundle_time = now;
        s->last_bundle_sent = 1;
    }
}

void knet_session_store_neutral_prefill(KNetSession* s)
{
    // Input sampled at tick t plays at t + delay, so the first ticks have no sample: with a delay
    // of 3, tick 0's input lands on 3, and 0, 1 and 2 are filled here. Frames already present
    // stay, so calling this again is harmless.
    for (uint32_t t = 0; t < s->committed_delay; ++t)
        if (!knet_ring_has(&s->local_ring, t)) {
            KNetInputFrame f = knet_neutral_frame(t);
            knet_ring_store(&s->local_ring, &f);
        }
}

void knet_session_on_input(KNetSession* s, const KNetMsg* m)
{
    // Ticks restart at 0 after a reset, so a late bundle from before it would carry tick numbers
    // that look current; the epoch tells them apart.
    if (m->input_epoch != s->input_epoch)
        return;
    const int seat = m->sender_slot;
    if (seat < s->config.player_count && seat != s->config.local_slot) {
        KNetInputRing* ring = &s->rings[seat];
        for (int i = 0; i < m->frame_count; ++i) {
            KNetInputFrame f = m->frames[i];
            // The first frame stored for a tick stays. Bundles repeat frames on purpose, and
            // replacing one could change the inputs behind a digest that was already confirmed.
            if (!frame_acceptable(s, f.tick, knet_ring_highest_valid(ring)) || knet_ring_has(ring, f.tick))
                continue;
            f.valid = 1;
            knet_ring_store(ring, &f);
            s->arrivals[seat][f.tick & KNET_RING_MASK] = KNetArrival{f.tick, stamp_now(s)};
        }
    }
    // The acknowledgement only grows, so an older datagram arriving late can't pull it back.
    if (m->ack_tick > s->peer_ack_tick)
        s->peer_ack_tick = m->ack_tick;
}

void knet_session_on_confirm(KNetSession* s, const KNetMsg* m)
{
    if (m->input_epoch != s->input_epoch || m->sender_slot >= s->config.player_count ||
        m->sender_slot == s->config.local_slot)
        return;
    const uint32_t slot = m->tick & KNET_RING_MASK;
    // Kept even if this side has no digest for the tick yet; compute_and_send_confirm then makes
    // the comparison once its frames are complete.
    s->peer_confirm[slot][m->sender_slot] = KNetConfirmEntry{m->tick, m->digest, 1};
    const KNetConfirmEntry& mine = s->local_confirm[slot];
    if (mine.present && mine.tick == m->tick && mine.digest != m->digest)
        set_desync(s, m->tick, mine.digest, m->digest);
}

void knet_session_on_delay_sync(KNetSession* s, const KNetMsg* m)
{
    // A change for a later tick waits until the session gets there; one whose tick is already
    // reached, or that arrives before the match runs, applies at once.
    if (s->state == KNET_STATE_RUNNING && s->sim_tick < m->apply_tick) {
        s->delay_pending = 1;
        s->pending_delay = m->new_delay;
        s->pending_apply_tick = m->apply_tick;
        return;
    }
    s->committed_delay = m->new_delay;
    s->config.input_delay = m->new_delay;
    s->delay_pending = 0;
}

void knet_session_send_delay_sync(KNetSession* s, uint8_t delay, uint32_t apply_tick)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(
        s, buf, knet_proto_encode_delay_sync(buf, sizeof buf, s->config.magic, s->config.session_id, delay, apply_tick));
    // The pump repeats the message at an interval counted from this stamp while the change is
    // pending, which covers a lost datagram.
    s->last_delay_sync = stamp_now(s);
}

// A pending delay change takes effect once the session reaches its apply tick.
static void apply_pending_delay(KNetSession* s)
{
    // Less-or-equal rather than equal, because knet_session_set_sim_tick can jump past the apply
    // tick.
    if (s->delay_pending && s->pending_apply_tick <= s->sim_tick) {
        s->committed_delay = s->pending_delay;
        s->config.input_delay = s->pending_delay;
        s->delay_pending = 0;
    }
}

void knet_session_reset_inputs(KNetSession* s)
{
    // Starts the input numbering afresh at tick 0. Both sides have to reach the same epoch before
    // they take in each other's inputs and confirms again. The committed delay stays, but a
    // pending change is dropped, as its apply tick belonged to the old numbering.
    knet_ring_clear(&s->local_ring);
    for (KNetInputRing& r : s->rings)
        knet_ring_clear(&r);
    std::memset(s->local_confirm, 0, sizeof s->local_confirm);
    std::memset(s->peer_confirm, 0, sizeof s->peer_confirm);
    std::memset(s->confirm_sent_at, 0, sizeof s->confirm_sent_at);
    s->desync = s->desync_tick = s->desync_local = s->desync_peer = 0;
    ++s->input_epoch;
    s->last_bundle_sent = 0;
    s->sim_tick = 0;
    s->peer_ack_tick = 0;
    // The rings are empty now, so sending waits until knet_session_prime_delay_inputs or
    // knet_session_set_input_send_suppress allows it.
    s->input_send_suppress = 1;
    s->delay_pending = 0;
}

void knet_session_resend_recent_confirms(KNetSession* s)
{
    if (s->state != KNET_STATE_RUNNING || knet_session_busy(s) || s->input_send_suppress)
        return;
    // A peer waits at most a delay's worth of ticks behind this one.
    const uint32_t back = uint32_t(s->committed_delay) + 1;
    // With sim 100 and delay 3 this covers ticks 96 to 100. The repeats help a peer that lost a
    // confirm for a tick this side has already passed.
    const uint32_t from = s->sim_tick > back ? s->sim_tick - back : 0;
    for (uint32_t t = from; t <= s->sim_tick; ++t) {
        const KNetConfirmEntry& mine = s->local_confirm[t & KNET_RING_MASK];
        if (mine.present && mine.tick == t)
            send_confirm(s, t, mine.digest);
    }
}

int knet_session_try_admit(KNetSession* s, uint32_t tick)
{
    // Safe to repeat for the same tick until it returns 1. A success publishes the inputs but
    // leaves sim_tick alone, so the caller must advance before asking again, or the tick is
    // published twice.
    if (!s)
        return 0;
    if (s->state != KNET_STATE_RUNNING)
        return stall(s, KNET_STALL_NOT_RUNNING);
    if (knet_session_busy(s))
        return stall(s, KNET_STALL_STATE_XFER);
    if (tick != s->sim_tick)
        return stall(s, KNET_STALL_SIM_MISMATCH);
    if (s->desync)
        return stall(s, KNET_STALL_DESYNC);
    // Input is sampled once per target tick; a retry finds the frame in the ring and doesn't
    // sample again, since the first one may already have been sent.
    const uint32_t local_tick = tick + s->committed_delay;
    if (!knet_ring_has(&s->local_ring, local_tick))
        store_local(s, local_tick, sample_local(s, tick));
    knet_session_send_input_bundle(s);

    // Delay 3 and redundancy 4 give 15, raised to the minimum of 16: at tick 100 the loop covers
    // 84 to 103. Going up to local_tick confirms future ticks as soon as their frames are
    // complete, so a peer need not wait a round trip at each one.
    uint32_t window = uint32_t(s->committed_delay) + kWindowSlack + s->config.input_redundancy;
    window = window < kWindowMin ? kWindowMin : (window > kWindowMax ? kWindowMax : window);
    const int64_t now = knet_session_now(s);
    for (uint32_t t = tick > window ? tick - window : 0; t <= local_tick; ++t) {
        const KNetConfirmEntry& mine = s->local_confirm[t & KNET_RING_MASK];
        if (!mine.present || mine.tick != t)
            compute_and_send_confirm(s, t);
        else if (s->confirm_sent_at[t & KNET_RING_MASK] == 0 ||
                 now - s->confirm_sent_at[t & KNET_RING_MASK] > kConfirmResendMs)
            send_confirm(s, t, mine.digest);
    }

    if (!knet_ring_has(&s->local_ring, tick)) {
        if (s->committed_delay > 0)
            knet_session_send_input_bundle(s);
        return stall(s, KNET_STALL_WAIT_LOCAL_INPUT);
    }
    for (int seat = 0; seat < s->config.player_count; ++seat)
        if (seat != s->config.local_slot && knet_session_seat_occupied(s, seat) &&
            !knet_ring_has(&s->rings[seat], tick)) {
            // The bundle also carries this side's acknowledgement, which tells a peer how far its
            // frames have arrived.
            knet_session_send_input_bundle(s);
            return stall(s, KNET_STALL_WAIT_REMOTE_INPUT);
        }
    KNetInputFrame frames[KNET_MAX_SEATS];
    // Every needed frame was just found present, so this can't come up short.
    gather(s, tick, frames);
    const uint32_t digest = digest_of(tick, frames, s->config.player_count);
    if (!compute_and_send_confirm(s, tick))
        return stall(s, s->desync ? KNET_STALL_DESYNC : KNET_STALL_WAIT_CONFIRM);
    if (s->desync)
        return stall(s, KNET_STALL_DESYNC);
    const KNetConfirmEntry& mine = s->local_confirm[tick & KNET_RING_MASK];
    if (mine.digest != digest) {
        set_desync(s, tick, digest, mine.digest);
        return stall(s, KNET_STALL_DESYNC);
    }
    for (int seat = 0; seat < s->config.player_count; ++seat) {
        if (seat == s->config.local_slot || !knet_session_seat_occupied(s, seat))
            continue;
        const KNetConfirmEntry& peer = s->peer_confirm[tick & KNET_RING_MASK][seat];
        // This is the lockstep barrier: every occupied remote seat must have confirmed this very
        // tick with the same digest. The tick is compared because the slot may still hold an entry
        // from an earlier lap of the ring.
        if (!peer.present || peer.tick != tick || peer.digest != digest) {
            compute_and_send_confirm(s, tick);
            knet_session_send_input_bundle(s);
            return stall(s, KNET_STALL_WAIT_CONFIRM);
        }
    }
    s->callbacks.publish_input(tick, frames, s->config.player_count, s->callbacks.user_data);
    // The stall's full length stays readable after it ends; an admission without a stall before it
    // sets last_stall_ms to 0.
    if (s->stall_start) {
        s->last_stall_ms = uint32_t(now - s->stall_start);
        if (s->last_stall_ms > s->longest_stall_ms)
            s->longest_stall_ms = s->last_stall_ms;
        s->stall_start = 0;
    } else {
        s->last_stall_ms = 0;
    }
    ++s->admitted_ticks;
    s->last_stall = KNET_ADMIT_OK;
    s->consecutive_stalls = 0;
    return 1;
}

void knet_session_advance(KNetSession* s)
{
    if (!s)
        return;
    // Doesn't check that the tick was admitted; that is up to the caller. A delay change due at
    // the new tick applies here, before the next input is sampled.
    ++s->sim_tick;
    apply_pending_delay(s);
}

void knet_session_set_sim_tick(KNetSession* s, uint32_t tick)
{
    if (!s)
        return;
    // Moves just the counter and applies a due delay change; rings, confirms and epoch stay,
    // unlike in knet_session_reset_inputs.
    s->sim_tick = tick;
    apply_pending_delay(s);
}

int knet_session_prepare_local_tip(KNetSession* s, uint32_t tick)
{
    if (!s || s->state != KNET_STATE_RUNNING || tick != s->sim_tick)
        return 0;
    bool sampled = false;
    KNetInputFrame f{};
    // Fills every hole up to the delayed tick with one shared sample. If the delay has grown from
    // 3 to 5 at tick 100, the ring ends at 102, and 103, 104 and 105 all get the same input.
    for (uint32_t t = tick; t <= tick + s->committed_delay; ++t) {
        if (knet_ring_has(&s->local_ring, t))
            continue;
        if (!sampled) {
            f = sample_local(s, tick);
            sampled = true;
        }
        store_local(s, t, f);
    }
    knet_session_send_input_bundle(s);
    return 1;
}

void knet_session_prime_delay_inputs(KNetSession* s, const uint8_t* payload, uint16_t length)
{
    if (!s || s->state != KNET_STATE_RUNNING || !payload || length < 1 || length > KNET_INPUT_PAYLOAD_BYTES)
        return;
    KNetInputFrame f{};
    f.length = length;
    std::memcpy(f.payload, payload, length);
    // Unlike the neutral prefill, this stores the given payload without looking for a frame
    // already there: sim 0 and delay 3 write ticks 0, 1 and 2.
    for (uint32_t t = s->sim_tick; t < s->sim_tick + s->committed_delay; ++t)
        store_local(s, t, f);
    // Must come before the send, or the rate limit could swallow the bundle when its end tick
    // matches the last one.
    s->last_bundle_sent = 0;
    s->input_send_suppress = 0;
    // Sent even while a transfer or probe is open: the peer needs these frames to leave it.
    send_bundle(s);
}

int knet_session_peek_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out)
{
    if (!s || slot < 0 || slot >= s->config.player_count)
        return 0;
    // An empty seat gets no neutral frame here, so its ring simply reports the tick missing;
    // knet_session_peek_remote_input fills one in.
    const KNetInputRing* ring = slot == s->config.local_slot ? &s->local_ring : &s->rings[slot];
    return knet_ring_get(ring, tick, out);
}

int knet_session_peek_remote_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out)
{
    if (!s || slot < 0 || slot >= s->config.player_count || slot == s->config.local_slot)
        return 0;
    if (!knet_session_seat_occupied(s, slot)) {
        if (out)
            *out = knet_neutral_frame(tick);
        return 1;
    }
    return knet_ring_get(&s->rings[slot], tick, out);
}

int64_t knet_session_remote_arrival_age_ms(KNetSession* s, int slot, uint32_t tick)
{
    if (!s || slot < 0 || slot >= s->config.player_count || slot == s->config.local_slot)
        return -1;
    const KNetArrival& a = s->arrivals[slot][tick & KNET_RING_MASK];
    // The slot may belong to a tick a whole ring away, so the stored tick must match; otherwise
    // the age is unknown and -1.
    if (a.at_ms == 0 || a.tick != tick)
        return -1;
    const int64_t age = knet_session_now(s) - a.at_ms;
    return age > 0 ? age : 0;
}

uint32_t knet_session_peer_acked_tick(KNetSession* s) { return s ? s->peer_ack_tick : 0; }

void knet_session_clear_remote_inputs(KNetSession* s)
{
    if (!s)
        return;
    for (KNetInputRing& r : s->rings)
        knet_ring_clear(&r);
    // With the acknowledgement back at 0, the next bundles reach back as far as allowed: for end
    // 103 they start at 40. The local frames, confirms and epoch are kept.
    s->peer_ack_tick = 0;
}

void knet_session_hard_resync(KNetSession* s)
{
    if (s)
        knet_session_reset_inputs(s);
}

void knet_session_set_input_send_suppress(KNetSession* s, int on)
{
    if (s)
        s->input_send_suppress = on ? 1 : 0;
}

int knet_session_request_delay_change(KNetSession* s, int delay)
{
    // Only the host changes the delay: a guest's DELAY_SYNC is not taken in by anyone.
    if (!s || s->state != KNET_STATE_RUNNING || !s->is_host)
        return 0;
    delay = delay < kMinDelay ? kMinDelay : (delay > kMaxDelay ? kMaxDelay : delay);
    // The lead gives the message and its repeats time to arrive before the change: sim 100 and
    // delay 3 put it at 100 + 8 + 6 = 114.
    const uint32_t apply = s->sim_tick + kDelayApplyLead + 2u * s->committed_delay;
    if (delay == s->committed_delay && !s->delay_pending)
        return 0;
    // Asking again for the same pending delay resends the original apply tick, so repeated
    // requests don't keep pushing the change away. A different delay, even the current one,
    // replaces the pending change with a new apply tick.
    if (s->delay_pending && s->sim_tick < s->pending_apply_tick && s->pending_delay == delay) {
        knet_session_send_delay_sync(s, s->pending_delay, s->pending_apply_tick);
        return 1;
    }
    s->delay_pending = 1;
    s->pending_delay = uint8_t(delay);
    s->pending_apply_tick = apply;
    knet_session_send_delay_sync(s, uint8_t(delay), apply);
    return 1;
}
