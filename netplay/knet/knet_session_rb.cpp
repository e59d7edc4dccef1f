// The relay of the rollback coordinator's messages (and the serial port's four opaque values): each
// send encodes one datagram, each received message waits in a small per-type queue until taken.
#include "netplay/knet/knet_session_rb.h"

#include "netplay/knet/knet_session_rb_internal.h"
#include "netplay/knet/knet_session_record.h"

namespace {

constexpr int kSioRepeats = 2;
// The rollback coordinator's RB_SYNC kinds: follow NACK (0), BEGIN (1), ABORT (2), COMMIT (3).
constexpr uint8_t kRbSyncKinds = 4;
constexpr uint8_t kRbSyncNack = 0;
constexpr uint8_t kRbSyncBegin = 1;
// A coordinator sends an ABORT or a COMMIT three times against loss; more copies of one notice
// waiting at once are no peer's.
constexpr int32_t kRbSyncMaxCopies = 3;
// How far past what this side has seen a peer's notice may name a tick: more than any lead a peer may
// run ahead by (input delay plus prediction), and far less than a forged number's range.
constexpr uint32_t kRbSyncTickReach = 256;

bool can_send(const KNetSession* s) { return s && s->state == KNET_STATE_RUNNING; }

int send_encoded(KNetSession* s, const uint8_t* buf, int len) { return len > 0 ? knet_session_send_raw(s, buf, len) : -1; }

// The newest tick this side knows the match to have reached: its own, or one a peer's inputs named.
uint32_t known_tick(const KNetSession* s)
{
    uint32_t tick = s->sim_tick;
    for (int seat = 0; seat < s->config.player_count; ++seat)
        if (seat != s->config.local_slot && knet_ring_highest_valid(&s->rings[seat]) > tick)
            tick = knet_ring_highest_valid(&s->rings[seat]);
    return tick;
}

// Only notices that fit the running match are queued: the datagrams carry no proof of their sender,
// so a flood of forged ones would otherwise fill the queue (the genuine ones behind them are lost) and
// send the coordinator after episodes no peer began. A peer sends RB_SYNC only while running, of the
// four kinds, naming ticks it has reached, and repeats one notice at most three times.
bool rb_sync_fits(const KNetSession* s, const KNetMsg* m, const KNetRbSync& notice)
{
    if (s->state != KNET_STATE_RUNNING || !knet_session_seat_occupied(s, m->sender_slot) || m->kind >= kRbSyncKinds)
        return false;
    // The load tick (an ABORT's realign tick, a COMMIT's tick) and the target (a NACK's frontier, 0 in
    // an ABORT or COMMIT) are ticks in every kind; the mismatch is a tick in a NACK and a BEGIN and an
    // abort class in an ABORT.
    const uint32_t reach = known_tick(s) + kRbSyncTickReach;
    const bool mismatch_is_tick = m->kind == kRbSyncNack || m->kind == kRbSyncBegin;
    const bool ticks_reached =
        m->load_tick <= reach && m->target_tick <= reach && (!mismatch_is_tick || m->mismatch_tick <= reach);
    return ticks_reached && s->rb.sync.copies(notice) < kRbSyncMaxCopies;
}

}  // namespace

void knet_session_on_relay_message(KNetSession* s, const KNetMsg* m)
{
    if (m->sender_slot == s->config.local_slot)
        return;
    KNetRbQueues& q = s->rb;
    switch (m->type) {
    case KNET_MSG_RB_FRAME_COMMIT:
        q.frame_commit.push(KNetRbFrameCommit{m->tick, m->digest}, true);
        break;
    case KNET_MSG_RB_SYNC: {
        const KNetRbSync notice{m->epoch,          m->mismatch_tick, m->load_tick, m->target_tick,
                                m->corrected_slot, m->kind,          m->flags};
        if (knet_session_filter_allows(s, m->sender_slot) && rb_sync_fits(s, m, notice))
            q.sync.push(notice, false);
        break;
    }
    case KNET_MSG_RB_SEAL_ROWS: {
        KNetRbSealRows r{m->epoch, m->seal_base_tick, m->target_tick, m->first_row, m->seat, m->row_count, {}};
        for (int i = 0; i < m->row_count; ++i)
            r.rows[i] = m->rows[i];
        q.seal_rows.push(r, false);
        break;
    }
    case KNET_MSG_RB_BASELINE:
        if (knet_session_filter_allows(s, m->sender_slot))
            q.baseline.push(KNetRbBaseline{m->epoch, m->load_tick, m->core_digest, m->baseline_flags, m->av_digest,
                                           m->ext_digest},
                            false);
        break;
    case KNET_MSG_RB_POST:
        if (knet_session_filter_allows(s, m->sender_slot))
            q.post.push(KNetRbPost{m->epoch, m->tip_tick, m->core_digest, m->av_digest, m->post_flag}, false);
        break;
    case KNET_MSG_RB_RESOLVED:
        q.resolved.push(KNetRbResolved{m->resolved_tick}, false);
        break;
    case KNET_MSG_SIO_MULTI_XFER:
        q.sio.push(KNetSioXfer{m->sio_word, m->sio_half_a, m->sio_half_b, m->sio_channel}, true);
        break;
    default:
        break;
    }
}

void knet_session_set_rb_peer_slot(KNetSession* s, int seat)
{
    if (s)
        s->rb_peer_filter = seat < 0 ? -1 : seat;
}

int knet_session_send_rb_frame_commit(KNetSession* s, uint32_t tick, uint32_t digest)
{
    if (!can_send(s))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_frame_commit(buf, sizeof buf, s->config.magic,
                                                                  s->config.session_id, s->config.local_slot, tick,
                                                                  digest));
}

int knet_session_take_rb_frame_commit(KNetSession* s, uint32_t* tick, uint32_t* digest)
{
    KNetRbFrameCommit e{};
    if (!s || !s->rb.frame_commit.take(&e))
        return 0;
    if (tick)
        *tick = e.tick;
    if (digest)
        *digest = e.digest;
    return 1;
}

int knet_session_send_rb_sync(KNetSession* s, uint32_t epoch, uint32_t mismatch_tick, uint32_t load_tick,
                              uint32_t target_tick, uint8_t corrected_slot, uint8_t kind, uint8_t flags)
{
    if (!can_send(s))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_sync(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                          s->config.local_slot, epoch, mismatch_tick, load_tick,
                                                          target_tick, corrected_slot, kind, flags));
}

int knet_session_take_rb_sync(KNetSession* s, uint32_t* epoch, uint32_t* mismatch_tick, uint32_t* load_tick,
                              uint32_t* target_tick, uint8_t* corrected_slot, uint8_t* kind, uint8_t* flags)
{
    KNetRbSync e{};
    if (!s || !s->rb.sync.take(&e))
        return 0;
    if (epoch)
        *epoch = e.epoch;
    if (mismatch_tick)
        *mismatch_tick = e.mismatch_tick;
    if (load_tick)
        *load_tick = e.load_tick;
    if (target_tick)
        *target_tick = e.target_tick;
    if (corrected_slot)
        *corrected_slot = e.corrected_slot;
    if (kind)
        *kind = e.kind;
    if (flags)
        *flags = e.flags;
    return 1;
}

int knet_session_send_rb_seal_rows(KNetSession* s, uint32_t epoch, uint32_t seal_base_tick, uint32_t target_tick,
                                   uint8_t seat, uint32_t first_row, const KNetSealedRow* rows, int row_count)
{
    if (!can_send(s) || !rows || row_count < 0)
        return -1;
    if (row_count > KNET_MAX_SEAL_ROWS)
        row_count = KNET_MAX_SEAL_ROWS;
    KNetSealStagingRow staging[KNET_MAX_SEAL_ROWS];
    for (int i = 0; i < row_count; ++i)
        staging[i] = KNetSealStagingRow{rows[i].buttons, rows[i].word2, uint8_t(rows[i].extra_flag ? 1 : 0),
                                        rows[i].predicted, rows[i].valid, 0};
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_seal_rows(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                               s->config.local_slot, epoch, seal_base_tick,
                                                               target_tick, seat, first_row, staging, row_count));
}

int knet_session_take_rb_seal_rows(KNetSession* s, uint32_t* epoch, uint32_t* seal_base_tick, uint32_t* target_tick,
                                   uint8_t* seat, uint32_t* first_row, KNetSealedRow* rows_out, int* row_count)
{
    KNetRbSealRows e{};
    if (!s || !s->rb.seal_rows.take(&e))
        return 0;
    if (epoch)
        *epoch = e.epoch;
    if (seal_base_tick)
        *seal_base_tick = e.seal_base_tick;
    if (target_tick)
        *target_tick = e.target_tick;
    if (seat)
        *seat = e.seat;
    if (first_row)
        *first_row = e.first_row;
    if (rows_out)
        for (int i = 0; i < e.row_count; ++i)
            rows_out[i] = KNetSealedRow{e.first_row + uint32_t(i), e.rows[i].buttons,   e.rows[i].word2,
                                        e.rows[i].predicted,       e.rows[i].valid,     uint8_t(e.rows[i].extra_flag ? 1 : 0),
                                        0};
    if (row_count)
        *row_count = e.row_count;
    return 1;
}

int knet_session_send_rb_baseline(KNetSession* s, uint32_t epoch, uint32_t load_tick, uint32_t core_digest,
                                  uint32_t baseline_flags, uint32_t av_digest, uint32_t ext_digest)
{
    if (!can_send(s))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_baseline(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                              s->config.local_slot, epoch, load_tick, core_digest,
                                                              baseline_flags, av_digest, ext_digest));
}

int knet_session_take_rb_baseline(KNetSession* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* core_digest,
                                  uint32_t* baseline_flags, uint32_t* av_digest, uint32_t* ext_digest)
{
    KNetRbBaseline e{};
    if (!s || !s->rb.baseline.take(&e))
        return 0;
    if (epoch)
        *epoch = e.epoch;
    if (load_tick)
        *load_tick = e.load_tick;
    if (core_digest)
        *core_digest = e.core_digest;
    if (baseline_flags)
        *baseline_flags = e.baseline_flags;
    if (av_digest)
        *av_digest = e.av_digest;
    if (ext_digest)
        *ext_digest = e.ext_digest;
    return 1;
}

int knet_session_send_rb_post(KNetSession* s, uint32_t epoch, uint32_t tip_tick, uint32_t core_digest,
                              uint32_t av_digest, uint8_t post_flag)
{
    if (!can_send(s))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_post(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                          s->config.local_slot, epoch, tip_tick, core_digest,
                                                          av_digest, post_flag));
}

int knet_session_take_rb_post(KNetSession* s, uint32_t* epoch, uint32_t* tip_tick, uint32_t* core_digest,
                              uint32_t* av_digest, uint8_t* post_flag)
{
    KNetRbPost e{};
    if (!s || !s->rb.post.take(&e))
        return 0;
    if (epoch)
        *epoch = e.epoch;
    if (tip_tick)
        *tip_tick = e.tip_tick;
    if (core_digest)
        *core_digest = e.core_digest;
    if (av_digest)
        *av_digest = e.av_digest;
    if (post_flag)
        *post_flag = e.post_flag;
    return 1;
}

int knet_session_send_rb_resolved(KNetSession* s, uint32_t resolved_tick)
{
    if (!can_send(s))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    return send_encoded(s, buf, knet_proto_encode_rb_resolved(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                              s->config.local_slot, resolved_tick));
}

int knet_session_take_rb_resolved(KNetSession* s, uint32_t* resolved_tick)
{
    KNetRbResolved e{};
    if (!s || !s->rb.resolved.take(&e))
        return 0;
    if (resolved_tick)
        *resolved_tick = e.resolved_tick;
    return 1;
}

int knet_session_send_sio_multi_xfer(KNetSession* s, uint8_t channel, uint32_t word, uint16_t half_a, uint16_t half_b)
{
    if (!s || s->transport.mode == KNET_TRANSPORT_NONE ||
        (s->state != KNET_STATE_READY && s->state != KNET_STATE_RUNNING))
        return -1;
    uint8_t buf[KNET_MAX_DATAGRAM];
    int n = knet_proto_encode_sio_multi_xfer(buf, sizeof buf, s->config.magic, s->config.session_id,
                                             s->config.local_slot, channel, word, half_a, half_b);
    int rc = -1;
    for (int i = 0; i < kSioRepeats; ++i)
        if (send_encoded(s, buf, n) == 0)
            rc = 0;
    return rc;
}

int knet_session_poll_sio_multi_xfer(KNetSession* s, uint8_t* channel, uint32_t* word, uint16_t* half_a,
                                     uint16_t* half_b)
{
    KNetSioXfer e{};
    if (!s || !s->rb.sio.take(&e))
        return 0;
    if (channel)
        *channel = e.channel;
    if (word)
        *word = e.word;
    if (half_a)
        *half_a = e.half_a;
    if (half_b)
        *half_b = e.half_b;
    return 1;
}
