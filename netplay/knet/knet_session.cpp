// Session lifecycle, the per-frame pump, datagram dispatch, liveness and statistics.
#include "netplay/knet/knet_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_ring.h"
#include "netplay/knet/knet_session_ice_internal.h"
#include "netplay/knet/knet_session_input_internal.h"
#include "netplay/knet/knet_session_rb_internal.h"
#include "netplay/knet/knet_session_record.h"
#include "netplay/knet/knet_session_state_internal.h"

namespace {

constexpr int kMinPlayers = 2;
constexpr int kMaxRecvPerPump = 64;
constexpr int kMaxRecvPerPumpDuringTransfer = 512;
constexpr int kDrivePassesPerPump = 4;
constexpr int kByeRepeats = 3;
constexpr uint8_t kMinAdoptedDelay = 2;
constexpr uint8_t kMaxAdoptedDelay = 20;
constexpr int64_t kSilentStartFactor = 60;
constexpr int64_t kSilentStartFloorMs = 90000;
// The host starts its matches at tick 0. A start tick in the upper half of the count is no host's:
// the ticks a match counts from it (its delay, its windows) would run past the end of the count.
constexpr uint32_t kMaxStartTick = 0x7FFFFFFF;

bool due(int64_t now, int64_t last, int64_t interval) { return last == 0 || now - last >= interval; }

void send_hello(KNetSession* s, int64_t now)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    int n = knet_proto_encode_hello(buf, sizeof buf, s->config.magic, s->config.session_id, s->config.local_slot,
                                    s->config.player_count, s->committed_delay);
    knet_session_send_raw(s, buf, n);
    s->last_hello = now;
}

void send_start(KNetSession* s)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf, knet_proto_encode_start(buf, sizeof buf, s->config.magic, s->config.session_id, 0));
}

void enter_running(KNetSession* s, uint32_t start_tick)
{
    s->state = KNET_STATE_RUNNING;
    s->sim_tick = start_tick;
    knet_session_store_neutral_prefill(s);
    knet_session_send_input_bundle(s);
}

// The handshake step of the pump: HELLO and READY while not running, and the host's START once every
// occupied seat is ready.
void service_handshake(KNetSession* s, int64_t now)
{
    if (s->state == KNET_STATE_HELLO && due(now, s->last_hello, KNET_HELLO_INTERVAL_MS))
        send_hello(s, now);
    if (s->state != KNET_STATE_HELLO && s->state != KNET_STATE_READY)
        return;
    if (due(now, s->last_ready, KNET_READY_INTERVAL_MS)) {
        uint8_t buf[KNET_MAX_DATAGRAM];
        knet_session_send_raw(s, buf, knet_proto_encode_ready(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                              s->config.local_slot));
        s->last_ready = now;
        s->ready[s->config.local_slot] = 1;
    }
    if (!s->is_host || s->start_sent)
        return;
    for (int seat = 0; seat < s->config.player_count; ++seat) {
        if (!knet_session_seat_occupied(s, seat))
            s->ready[seat] = 1;
        if (!s->ready[seat])
            return;
    }
    send_start(s);
    s->start_sent = 1;
    enter_running(s, 0);
}

// The delay a guest adopts from the host's HELLO.
void adopt_host_delay(KNetSession* s, uint8_t delay)
{
    if (delay < kMinAdoptedDelay || delay > kMaxAdoptedDelay || delay == s->committed_delay)
        return;
    if (s->state == KNET_STATE_RUNNING && s->sim_tick != 0) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            std::fprintf(stderr, "keel-net: HELLO delay mismatch local=%u peer=%u after RUNNING \xE2\x80\x94 not adopting\n",
                         unsigned(s->committed_delay), unsigned(delay));
        }
        return;
    }
    s->committed_delay = delay;
    s->config.input_delay = delay;
    if (s->state != KNET_STATE_RUNNING)
        knet_session_store_neutral_prefill(s);
}

void on_hello(KNetSession* s, const KNetMsg* m)
{
    if (m->player_count != s->config.player_count)
        return;
    if (s->state == KNET_STATE_HELLO)
        s->state = KNET_STATE_READY;
    if (!s->is_host && m->sender_slot == 0)
        adopt_host_delay(s, m->input_delay);
}

void on_ready(KNetSession* s, const KNetMsg* m)
{
    if (m->sender_slot >= s->config.player_count)
        return;
    s->ready[m->sender_slot] = 1;
    // A guest still reporting READY has not seen START: it went missing, so it is sent again.
    if (s->is_host && s->start_sent && m->sender_slot != s->config.local_slot)
        send_start(s);
}

// In listen mode the first peer is adopted only on a well-formed HELLO of this match from the seat
// that may talk to this one (the host for a guest, a guest for the host).
bool may_adopt(const KNetSession* s, const KNetMsg* m)
{
    if (m->type != KNET_MSG_HELLO || m->player_count != s->config.player_count ||
        m->sender_slot >= s->config.player_count || m->sender_slot == s->config.local_slot)
        return false;
    return s->is_host || m->sender_slot == 0;
}

// The datagram format carries no proof of its sender, so one BYE with the peer's address and the
// session id would end the match. A peer that leaves sends its BYE last and then no more input: the
// BYE of a seat that plays in this match is held until the seat has been silent for a while, and only
// input that seat had not sent before the BYE takes it back (a stale copy of an earlier bundle, or a
// forged HELLO naming the seat, proves nothing).
void hear_bye(KNetSession* s, const KNetMsg* m, int64_t now)
{
    if (m->sender_slot >= s->config.player_count || m->sender_slot == s->config.local_slot || s->peer_said_bye ||
        s->bye_pending)
        return;
    s->bye_pending = 1;
    s->bye_seat = m->sender_slot;
    s->bye_heard = now;
    s->bye_seat_tip = knet_ring_highest_valid(&s->rings[m->sender_slot]);
}

// After an INPUT of this match was taken in: whether it held a tick of the BYE's seat newer than
// any that seat had sent before its BYE.
void take_back_bye(KNetSession* s, const KNetMsg* m)
{
    if (!s->bye_pending || m->sender_slot != s->bye_seat || m->input_epoch != s->input_epoch ||
        knet_ring_highest_valid(&s->rings[s->bye_seat]) <= s->bye_seat_tip)
        return;
    s->bye_pending = 0;
    if (s->bye_taken_back++ == 0)
        std::fprintf(stderr, "keel-net: BYE from seat %u ignored: that seat is still sending (session %u)\n",
                     unsigned(m->sender_slot), unsigned(s->config.session_id));
}

void confirm_bye(KNetSession* s, int64_t now)
{
    if (!s->bye_pending || now - s->bye_heard < KNET_BYE_CONFIRM_MS)
        return;
    s->bye_pending = 0;
    s->peer_said_bye = 1;
    std::fprintf(stderr, "keel-net: match ended by BYE from seat %u (session %u)\n", unsigned(s->bye_seat),
                 unsigned(s->config.session_id));
}

void dispatch_message(KNetSession* s, const KNetMsg* m, int64_t now)
{
    switch (m->type) {
    case KNET_MSG_HELLO:
        on_hello(s, m);
        break;
    case KNET_MSG_READY:
        on_ready(s, m);
        break;
    case KNET_MSG_START:
        // Only the host starts a match; a guest's transport hears only the host's address.
        if (!s->is_host && s->state != KNET_STATE_RUNNING && m->start_tick <= kMaxStartTick)
            enter_running(s, m->start_tick);
        break;
    case KNET_MSG_INPUT:
        knet_session_on_input(s, m);
        take_back_bye(s, m);
        if (m->sender_slot == 0 && m->input_epoch == s->input_epoch)
            knet_session_state_on_host_input(s);
        break;
    case KNET_MSG_DELAY_SYNC:
        if (!s->is_host)
            knet_session_on_delay_sync(s, m);
        break;
    case KNET_MSG_INPUT_CONFIRM:
        knet_session_on_confirm(s, m);
        break;
    case KNET_MSG_BYE:
        hear_bye(s, m, now);
        break;
    case KNET_MSG_STATE_BEGIN:
    case KNET_MSG_STATE_CHUNK:
    case KNET_MSG_STATE_ACK:
    case KNET_MSG_STATE_PROBE:
    case KNET_MSG_REPLY:
        knet_session_on_state_message(s, m);
        break;
    default:
        knet_session_on_relay_message(s, m);
        break;
    }
}

// Reads and handles waiting datagrams (at most 64, or 512 during a transfer).
void receive(KNetSession* s)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    KNetMsg msg;
    const int limit = s->xfer.active ? kMaxRecvPerPumpDuringTransfer : kMaxRecvPerPump;
    for (int i = 0; i < limit; ++i) {
        int n = knet_transport_recv(&s->transport, buf, sizeof buf);
        if (n <= 0)
            return;
        if (knet_proto_decode(buf, size_t(n), s->config.magic, &msg) != 0 || msg.session_id != s->config.session_id)
            continue;
        if (knet_transport_awaiting_peer(&s->transport)) {
            if (!may_adopt(s, &msg))
                continue;
            knet_transport_accept_pending_peer(&s->transport);
        }
        int64_t now = knet_session_now(s);
        s->last_accepted = now != 0 ? now : 1;
        ++s->accepted_datagrams;
        dispatch_message(s, &msg, now);
    }
}

// The state step of the pump: the probe's repeat, then, while a transfer is open, a few passes of
// sending and receiving.
void service_transfer(KNetSession* s)
{
    knet_session_state_service(s);
    for (int pass = 0; pass < kDrivePassesPerPump && s->xfer.active && !s->xfer.complete; ++pass) {
        knet_session_state_drive(s);
        receive(s);
    }
}

}  // namespace

KNetSession* knet_session_create(const KNetSessionConfig* config, const KNetSessionCallbacks* callbacks)
{
    if (!config || !callbacks || !callbacks->sample_input || !callbacks->publish_input ||
        config->player_count < kMinPlayers || config->player_count > KNET_MAX_SEATS ||
        config->local_slot >= config->player_count)
        return nullptr;
    auto* s = static_cast<KNetSession*>(std::calloc(1, sizeof(KNetSession)));
    if (!s)
        return nullptr;
    s->config = *config;
    if (s->config.occupied_mask == 0)
        s->config.occupied_mask = (1u << s->config.player_count) - 1;
    s->config.occupied_mask |= 1u << s->config.local_slot;
    s->callbacks = *callbacks;
    knet_transport_init(&s->transport);
    s->state = KNET_STATE_ICE_CONNECTING;
    s->committed_delay = config->input_delay;
    s->is_host = config->local_slot == 0 ? 1 : 0;
    s->rb_peer_filter = -1;
    s->created = knet_session_now(s);
    return s;
}

void knet_session_destroy(KNetSession* s)
{
    if (!s)
        return;
    knet_session_state_release(s);
    knet_session_ice_release(s);
    knet_transport_shutdown(&s->transport);
    std::free(s);
}

static int start_transport(KNetSession* s, int rc)
{
    if (rc != 0)
        return -1;
    s->state = KNET_STATE_HELLO;
    s->last_hello = 0;
    return 0;
}

int knet_session_start_lan(KNetSession* s, const char* bind, const char* peer)
{
    return s ? start_transport(s, knet_transport_start_lan(&s->transport, bind, peer)) : -1;
}

int knet_session_start_lan_hub(KNetSession* s, const char* bind)
{
    return s ? start_transport(s, knet_transport_start_lan_hub(&s->transport, bind)) : -1;
}

void knet_session_pump(KNetSession* s)
{
    if (!s)
        return;
    knet_session_ice_service(s);
    receive(s);
    int64_t now = knet_session_now(s);
    confirm_bye(s, now);
    service_handshake(s, now);
    service_transfer(s);
    now = knet_session_now(s);
    if (s->state == KNET_STATE_RUNNING && (s->input_send_suppress || knet_session_busy(s)) &&
        due(now, s->last_hello, KNET_KEEPALIVE_INTERVAL_MS))
        send_hello(s, now);
    knet_session_send_input_bundle(s);
    knet_session_resend_recent_confirms(s);
    if (s->state == KNET_STATE_RUNNING && s->delay_pending &&
        due(now, s->last_delay_sync, KNET_DELAY_SYNC_INTERVAL_MS))
        knet_session_send_delay_sync(s, s->pending_delay, s->pending_apply_tick);
}

int knet_session_wait_recv(KNetSession* s, int timeout_ms)
{
    if (!s)
        return 0;
    if (timeout_ms < 0)
        timeout_ms = 0;
    if (s->transport.mode == KNET_TRANSPORT_UDP)
        return knet_os_poll_recv(s->transport.socket, timeout_ms) == 1 ? 1 : 0;
    if (timeout_ms > 0)
        knet_os_sleep_micros(uint32_t(timeout_ms) * 1000u);
    return 0;
}

int knet_session_send_bye(KNetSession* s)
{
    if (!s || s->transport.mode == KNET_TRANSPORT_NONE)
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    int n = knet_proto_encode_bye(buf, sizeof buf, s->config.magic, s->config.session_id, s->config.local_slot);
    for (int i = 0; i < kByeRepeats; ++i)
        knet_session_send_raw(s, buf, n);
    std::fprintf(stderr, "keel-net: match ended by BYE sent from this seat %u (session %u)\n",
                 unsigned(s->config.local_slot), unsigned(s->config.session_id));
    return 0;
}

const char* knet_version_string() { return "0.1.0"; }

const char* knet_admit_stall_name(uint32_t code)
{
    static const char* const names[] = {"ok",         "not_running",      "state_xfer",        "sim_mismatch",
                                        "desync",     "wait_local_input", "wait_remote_input", "wait_confirm"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown";
}

int knet_session_local_slot(KNetSession* s) { return s ? s->config.local_slot : 0; }
uint32_t knet_session_sim_tick(KNetSession* s) { return s ? s->sim_tick : 0; }
int knet_session_is_running(KNetSession* s) { return s && s->state == KNET_STATE_RUNNING ? 1 : 0; }
uint32_t knet_session_state(KNetSession* s) { return s ? s->state : 0; }
uint8_t knet_session_committed_delay(KNetSession* s) { return s ? s->committed_delay : 0; }

int knet_session_input_desync(KNetSession* s, uint32_t* tick, uint32_t* local_digest, uint32_t* peer_digest)
{
    if (!s || !s->desync)
        return 0;
    if (tick)
        *tick = s->desync_tick;
    if (local_digest)
        *local_digest = s->desync_local;
    if (peer_digest)
        *peer_digest = s->desync_peer;
    return 1;
}

int knet_session_peer_disconnected(KNetSession* s, int64_t timeout_ms)
{
    if (!s)
        return 0;
    const int64_t now = knet_session_now(s);
    confirm_bye(s, now);
    if (s->peer_said_bye)
        return 1;
    if (timeout_ms <= 0)
        return 0;
    if (s->last_accepted == 0) {
        if ((s->state != KNET_STATE_HELLO && s->state != KNET_STATE_RUNNING) || s->created == 0)
            return 0;
        int64_t limit = timeout_ms * kSilentStartFactor;
        if (limit < kSilentStartFloorMs)
            limit = kSilentStartFloorMs;
        return now - s->created > limit ? 1 : 0;
    }
    return now - s->last_accepted >= timeout_ms ? 1 : 0;
}

void knet_session_touch_peer_liveness(KNetSession* s)
{
    if (s && !s->peer_said_bye) {
        int64_t now = knet_session_now(s);
        s->last_accepted = now != 0 ? now : 1;
    }
}

void knet_session_get_stats(KNetSession* s, KNetSessionStats* st)
{
    if (!st)
        return;
    std::memset(st, 0, sizeof *st);
    if (!s)
        return;
    const int64_t now = knet_session_now(s);
    st->sim_tick = s->sim_tick;
    st->committed_delay = s->committed_delay;
    st->local_slot = s->config.local_slot;
    st->player_count = s->config.player_count;
    st->running = s->state == KNET_STATE_RUNNING ? 1 : 0;
    st->peer_said_bye = s->peer_said_bye;
    st->ms_since_last_datagram = s->last_accepted ? now - s->last_accepted : 0;
    bool any_remote = false;
    for (int seat = 0; seat < s->config.player_count; ++seat) {
        if (seat == s->config.local_slot || !knet_session_seat_occupied(s, seat))
            continue;
        uint32_t high = knet_ring_highest_valid(&s->rings[seat]);
        if (!any_remote || high > st->highest_remote_tick)
            st->highest_remote_tick = high;
        any_remote = true;
    }
    st->remote_lead = any_remote ? int32_t(st->highest_remote_tick - s->sim_tick) : 0;
    st->last_stall_code = s->last_stall;
    st->consecutive_stalls = s->consecutive_stalls;
    st->admitted_ticks = s->admitted_ticks;
    st->stall_episodes = s->stall_episodes;
    st->stall_ms = s->last_stall_ms;
    st->longest_stall_ms = s->longest_stall_ms;
    if (s->stall_start) {
        st->stall_ms = uint32_t(now - s->stall_start);
        if (st->stall_ms > s->longest_stall_ms)
            s->longest_stall_ms = st->stall_ms;
        st->longest_stall_ms = s->longest_stall_ms;
    }
    st->desync = s->desync;
    st->desync_tick = s->desync_tick;
    st->local_digest = s->desync_local;
    st->peer_digest = s->desync_peer;
    knet_session_ice_stats(s, st);
    if (s->xfer.active) {
        st->xfer_active = 1;
        st->xfer_op = s->xfer.op;
        st->xfer_sending = s->xfer.sending;
        st->xfer_size = s->xfer.total_size;
        st->xfer_progress = s->xfer.sending ? s->xfer.acked : s->xfer.contiguous;
    } else if (s->probe.probe_active) {
        st->xfer_active = 1;
        st->xfer_op = s->probe.op;
    }
    st->accepted_datagrams = s->accepted_datagrams;
    st->input_datagrams_sent = s->input_sent;
}
