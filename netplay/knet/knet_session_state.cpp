// Moving a state blob from the host to the guests in acknowledged 1,120-byte chunks, and the probes
// that ask a guest whether it already holds a blob.
#include "netplay/knet/knet_session_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session_input_internal.h"
#include "netplay/knet/knet_session_record.h"
#include "netplay/knet/knet_session_state_internal.h"

namespace {

// The host copies a blob, announces it with a BEGIN and streams chunks inside a sliding window,
// stepping back to the last acknowledged byte on a timeout. The guest gathers the chunks,
// acknowledges the unbroken run from the start, and acknowledges the whole size only once the
// checksum matches. One transfer record and one probe record serve both roles, told apart by their
// sending and prober flags, and both drive the shared busy flag that holds inputs back. A finished
// blob stays in the record until knet_session_state_finish, which the host must call before it can
// begin or probe again.
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kUdpWindow = 256 * kKiB;
// One pass sends at most 128 chunks of 1,120 bytes, 143,360 bytes, so filling the 256 KiB window
// takes two passes.
constexpr uint32_t kUdpChunks = 128;
constexpr uint32_t kUdpRtoMs = 40;
constexpr uint32_t kIceRtoMs = 80;
constexpr uint32_t kIceWindowMin = 32 * kKiB;
constexpr uint32_t kIceWindowMax = 256 * kKiB;
constexpr uint32_t kIceChunksMin = 16;
constexpr uint32_t kIceChunksMax = 64;
constexpr uint32_t kIceBackoffStepMs = 20;
constexpr uint32_t kIceRtoMaxMs = 180;
constexpr uint32_t kIceRtoMinMs = 40;
constexpr uint32_t kIceRtoShrinkMs = 5;
// Lower than kIceWindowMin on purpose of range: timeouts may shrink a running transfer to 8 KiB,
// but the next transfer starts with 32 KiB or more.
constexpr uint32_t kIceWindowFloor = 8 * kKiB;
// Halving applies from 16,384 up, which gives exactly the 8 KiB floor; anything smaller is set to
// the floor, so halving cannot undershoot it. The chunk limit works alike: 8 halves to 4.
constexpr uint32_t kIceWindowHalveAbove = 16383;
constexpr uint32_t kIceChunksFloor = 4;
constexpr uint32_t kIceChunksHalveAbove = 7;
constexpr uint32_t kIceWindowGrow = 8 * kKiB;
constexpr uint32_t kIceChunksGrow = 2;
constexpr int64_t kAckThrottleMs = 3;
constexpr int64_t kProbeRepeatMs = 8;
constexpr int64_t kLogIntervalMs = 499;
constexpr uint8_t kMaxOp = 4;
constexpr uint8_t kHostSeat = 0;
constexpr uint32_t kClosedProbeLogEvery = 256;

bool on_ice(const KNetSession* s) { return s->transport.mode == KNET_TRANSPORT_ICE; }

// Zero in a stored time means "not yet", so a clock that reads 0 is stored as 1.
int64_t stamp_now(const KNetSession* s)
{
    int64_t now = knet_session_now(s);
    return now != 0 ? now : 1;
}

uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Stays at the starting timeout of the transport; the backoff that lengthens rto_ms does not slow
// the BEGIN.
uint32_t begin_repeat_ms(const KNetSession* s) { return on_ice(s) ? kIceRtoMs : kUdpRtoMs; }

// On ICE a transfer starts from what earlier ones learnt. The first has learnt 0 and is clamped up
// to 32 KiB and 16 chunks; a learnt window of 100 KiB is taken as it is.
void apply_window_settings(KNetSession* s)
{
    KNetStateTransfer& x = s->xfer;
    if (on_ice(s)) {
        x.window = clamp_u32(x.learnt_window, kIceWindowMin, kIceWindowMax);
        x.chunks_per_pump = clamp_u32(x.learnt_chunks, kIceChunksMin, kIceChunksMax);
        x.rto_ms = kIceRtoMs;
    } else {
        x.window = kUdpWindow;
        x.chunks_per_pump = kUdpChunks;
        x.rto_ms = kUdpRtoMs;
    }
}

void send_begin(KNetSession* s)
{
    const KNetStateTransfer& x = s->xfer;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf,
                          knet_proto_encode_state_begin(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                        s->config.local_slot, x.op, x.sub_op, x.xfer_id, x.total_size,
                                                        x.blob_checksum));
    // Stamped whether or not the send succeeded, so a refused BEGIN also waits out the repeat
    // interval.
    s->xfer.last_begin_sent = stamp_now(s);
}

// Takes the id as an argument because a late datagram can ask about a transfer the record no
// longer holds.
void send_ack(KNetSession* s, uint32_t xfer_id, uint32_t acked)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf,
                          knet_proto_encode_state_ack(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                      s->config.local_slot, xfer_id, acked));
}

void send_probe(KNetSession* s)
{
    const KNetStateProbe& p = s->probe;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf,
                          knet_proto_encode_state_probe(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                        s->config.local_slot, p.op, p.sub_op, p.probe_size,
                                                        p.probe_digest));
    s->probe.last_probe_sent = stamp_now(s);
}

// Sends the answer already stored in the probe record, for a host that repeats a probe because the
// first reply was lost.
void send_reply(KNetSession* s)
{
    const KNetStateProbe& p = s->probe;
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_session_send_raw(s, buf,
                          knet_proto_encode_state_probe_reply(buf, sizeof buf, s->config.magic, s->config.session_id,
                                                              s->config.local_slot, p.op, p.sub_op, p.match,
                                                              p.probe_size, p.probe_digest));
}

// Decides completion for both roles: the sender is done when every byte is acknowledged, the
// receiver when every byte is there and the checksum agrees. Repeated calls do nothing once
// complete is set.
void check_complete(KNetSession* s)
{
    KNetStateTransfer& x = s->xfer;
    if (!x.active || x.complete)
        return;
    if (x.sending) {
        if (x.acked < x.total_size)
            return;
        x.complete = 1;
        if (on_ice(s)) {
            // Completion can only raise the learnt values and a timeout can only lower them, so
            // the next transfer starts at the pace this one ended with, if that was faster.
            if (x.learnt_window < x.window)
                x.learnt_window = x.window;
            if (x.learnt_chunks < x.chunks_per_pump)
                x.learnt_chunks = x.chunks_per_pump;
        }
        return;
    }
    if (x.contiguous < x.total_size)
        return;
    if (knet_proto_checksum(x.buffer, x.total_size) == x.blob_checksum) {
        x.complete = 1;
        send_ack(s, x.xfer_id, x.contiguous);
    } else {
        // A corrupt blob is never handed up: the count starts again and the sender never finishes.
        x.contiguous = 0;
        send_ack(s, x.xfer_id, 0);
    }
}

void log_progress(KNetSession* s, int64_t now)
{
    KNetStateTransfer& x = s->xfer;
    // A change in the acknowledged count is logged at once; a stalled transfer is logged about
    // twice a second.
    if (x.logged_once && x.acked == x.last_logged_acked && now - x.last_log <= kLogIntervalMs)
        return;
    const int64_t elapsed = now - x.started;
    // The product needs 64 bits, as 8 MiB times 1,000 does not fit in 32. For example, 1,048,576
    // bytes in 2,000 ms give 524,288 bytes a second, logged as 512 KiB/s.
    const uint64_t rate = elapsed > 0 ? uint64_t(x.acked) * 1000u / uint64_t(elapsed) / kKiB : 0;
    std::fprintf(stderr, "knet_state: xfer_id=%u op=%u %u/%u acked (%" PRIu64 " KiB/s) cwnd=%u chunks=%u to=%ums%s\n",
                 x.xfer_id, unsigned(x.op), x.acked, x.total_size, rate, x.window, x.chunks_per_pump, x.rto_ms,
                 on_ice(s) ? " (ice)" : "");
    x.logged_once = 1;
    x.last_logged_acked = x.acked;
    x.last_log = now;
}

void drive_sender(KNetSession* s)
{
    KNetStateTransfer& x = s->xfer;
    if (!x.active || !x.sending || x.complete || !x.buffer)
        return;
    if (x.window == 0 || x.chunks_per_pump == 0)
        apply_window_settings(s);
    int64_t now = knet_session_now(s);
    // The guest's first acknowledgement carries 0 and leaves acked at 0, so the BEGIN repeats
    // until some chunk is acknowledged. The guest answers a repeat with its current count and
    // keeps its data.
    if (x.acked == 0 && (x.last_begin_sent == 0 || now - x.last_begin_sent >= begin_repeat_ms(s)))
        send_begin(s);
    if (x.acked < x.total_size) {
        if (x.last_progress != 0 && now - x.last_progress >= int64_t(x.rto_ms)) {
            // Everything after the acknowledged run is sent again, including chunks the guest may
            // hold, because an acknowledgement does not tell which later chunks arrived.
            x.next_send = x.acked;
            // Restarts the timer; otherwise each following pass would count as another timeout and
            // step back again.
            x.last_progress = now != 0 ? now : 1;
            if (on_ice(s)) {
                // Backs off in steps of 20 ms, so five timeouts without progress take 80 ms to the
                // 180 ms ceiling.
                x.rto_ms = x.rto_ms + kIceBackoffStepMs > kIceRtoMaxMs ? kIceRtoMaxMs : x.rto_ms + kIceBackoffStepMs;
                x.window = x.window > kIceWindowHalveAbove ? x.window / 2 : kIceWindowFloor;
                x.chunks_per_pump = x.chunks_per_pump > kIceChunksHalveAbove ? x.chunks_per_pump / 2 : kIceChunksFloor;
                if (x.learnt_window > x.window)
                    x.learnt_window = x.window;
                if (x.learnt_chunks > x.chunks_per_pump)
                    x.learnt_chunks = x.chunks_per_pump;
            }
        } else if (x.next_send < x.acked) {
            // After a step back, a late acknowledgement can overtake next_send: with next_send
            // back at 0 and 11,200 bytes now acknowledged, sending resumes at 11,200.
            x.next_send = x.acked;
        }
        const uint64_t reach = uint64_t(x.acked) + x.window;
        // The limit bounds where a chunk may start, not where it ends. With 11,200 acknowledged
        // and a window of 32,768 the limit is 43,968, so the chunk at 43,680 still goes out whole
        // and ends at 44,800.
        const uint32_t limit = reach < x.total_size ? uint32_t(reach) : x.total_size;
        uint8_t buf[KNET_MAX_DATAGRAM];
        for (uint32_t sent = 0; x.next_send < limit && sent < x.chunks_per_pump; ++sent) {
            const uint32_t left = x.total_size - x.next_send;
            const uint32_t len = left < KNET_CHUNK_BYTES ? left : KNET_CHUNK_BYTES;
            knet_session_send_raw(s, buf,
                                  knet_proto_encode_state_chunk(buf, sizeof buf, s->config.magic,
                                                                s->config.session_id, s->config.local_slot, x.xfer_id,
                                                                x.next_send, x.buffer + x.next_send, len));
            // Advances even when the transport refused the datagram; such a chunk counts as lost
            // and comes back through the timeout.
            x.next_send += len;
        }
        log_progress(s, now);
    }
    check_complete(s);
}

// Leaves xfer.busy alone, so a caller that closes a sized probe must also settle that flag.
void clear_probe(KNetSession* s) { std::memset(&s->probe, 0, sizeof s->probe); }

// Frees the blob and empties the transfer record, keeping what outlives one transfer.
void clear_transfer(KNetSession* s)
{
    KNetStateTransfer& x = s->xfer;
    std::free(x.buffer);
    const uint32_t counter = x.xfer_counter, done = x.last_done_xfer_id, done_size = x.last_done_size;
    const uint32_t learnt_window = x.learnt_window, learnt_chunks = x.learnt_chunks;
    // This also nulls the buffer pointer, so clearing twice frees nothing twice, and drops the
    // busy flag, which callers set again where something still holds the inputs.
    std::memset(&x, 0, sizeof x);
    x.xfer_counter = counter;
    x.last_done_xfer_id = done;
    x.last_done_size = done_size;
    x.learnt_window = learnt_window;
    x.learnt_chunks = learnt_chunks;
}

void on_begin(KNetSession* s, const KNetMsg* m)
{
    KNetStateTransfer& x = s->xfer;
    if (s->is_host || m->total_size < 1 || m->total_size > KNET_STATE_MAX_BYTES)
        return;
    // A delayed BEGIN of the transfer finished last is acknowledged in full instead of being
    // received anew. Id 0 is left out because it is what an empty record holds.
    if (m->xfer_id == x.last_done_xfer_id && m->xfer_id != 0) {
        send_ack(s, m->xfer_id, m->total_size);
        return;
    }
    // A repeated BEGIN of the running transfer must not reach clear_transfer below, which would
    // throw away the chunks gathered so far.
    if (x.active && !x.sending && x.xfer_id == m->xfer_id && x.buffer) {
        send_ack(s, m->xfer_id, x.contiguous);
        return;
    }
    const bool probe_open = s->probe.probe_active;
    clear_transfer(s);
    x.buffer = static_cast<uint8_t*>(std::calloc(1, m->total_size));
    if (!x.buffer) {
        // clear_transfer dropped the flag, so an open probe has to take it back. The record stays
        // inactive, and the host's next BEGIN tries the allocation again.
        x.busy = probe_open ? 1 : 0;
        return;
    }
    x.active = 1;
    x.busy = 1;
    x.op = m->op;
    x.sub_op = m->sub_op;
    x.total_size = m->total_size;
    x.blob_checksum = m->blob_checksum;
    x.xfer_id = m->xfer_id;
    x.started = stamp_now(s);
    send_ack(s, x.xfer_id, 0);
}

void on_chunk(KNetSession* s, const KNetMsg* m)
{
    KNetStateTransfer& x = s->xfer;
    if (s->is_host)
        return;
    // The sender goes back to its last acknowledged chunk when the acknowledgement of the whole blob
    // was lost: a blob this side already holds is acknowledged again, or the sender never finishes.
    if (m->xfer_id != 0 && x.active && !x.sending && x.complete && x.xfer_id == m->xfer_id) {
        send_ack(s, m->xfer_id, x.total_size);
        return;
    }
    if (m->xfer_id != 0 && !x.active && x.last_done_xfer_id == m->xfer_id && x.last_done_size != 0) {
        send_ack(s, m->xfer_id, x.last_done_size);
        return;
    }
    // Chunks that overtake their BEGIN end here. They go unacknowledged, so the sender's timeout
    // brings them again.
    if (!x.active || x.sending || x.complete || !x.buffer || x.xfer_id != m->xfer_id)
        return;
    // The sum is taken in 64 bits, since an offset near the top of the 32-bit range would wrap
    // round and pass as a small one.
    if (m->chunk_length == 0 || uint64_t(m->offset) + m->chunk_length > x.total_size)
        return;
    std::memcpy(x.buffer + m->offset, m->chunk, m->chunk_length);
    // One bit for each chunk: offset 3,360 is chunk 3, bit 3 of byte 0.
    const uint32_t bit = m->offset / KNET_CHUNK_BYTES;
    if (bit < KNET_CHUNK_BIT_COUNT)
        x.chunk_bits[bit / 8] |= uint8_t(1u << (bit % 8));
    const uint32_t chunk_count = (x.total_size + KNET_CHUNK_BYTES - 1) / KNET_CHUNK_BYTES;
    // Extends the unbroken run over chunks that came early. For a blob of 3,000 bytes in three
    // chunks, with 0 and 2 present the run stays at 1,120; when chunk 1 arrives it passes both and
    // is capped at 3,000, not 3,360.
    for (uint32_t i = x.contiguous / KNET_CHUNK_BYTES;
         i < KNET_CHUNK_BIT_COUNT && i < chunk_count && (x.chunk_bits[i / 8] >> (i % 8) & 1u); ++i) {
        const uint64_t reach = uint64_t(i + 1) * KNET_CHUNK_BYTES;
        x.contiguous = reach < x.total_size ? uint32_t(reach) : x.total_size;
    }
    // The whole size is acknowledged only by the verification below: a corrupt blob must never
    // look finished to the sender.
    const int64_t now = knet_session_now(s);
    // On ICE every chunk that leaves the blob unfinished is acknowledged, as the sender's window
    // grows with acknowledgements. On UDP they are spaced more than 3 ms apart, and a count held
    // back travels with a later chunk. The receiver uses last_progress as the time of its last
    // acknowledgement.
    if (x.contiguous < x.total_size && (on_ice(s) || now - x.last_progress > kAckThrottleMs)) {
        send_ack(s, x.xfer_id, x.contiguous);
        x.last_progress = now != 0 ? now : 1;
    }
    check_complete(s);
}

void on_ack(KNetSession* s, const KNetMsg* m)
{
    KNetStateTransfer& x = s->xfer;
    if (!x.active || !x.sending || x.xfer_id != m->xfer_id)
        return;
    // Counts are cumulative, so one that is lower or equal is old or repeated and neither moves
    // the sender nor restarts its timer.
    if (m->acked_bytes > x.acked) {
        x.acked = m->acked_bytes < x.total_size ? m->acked_bytes : x.total_size;
        x.last_progress = stamp_now(s);
        if (on_ice(s)) {
            // Each advance adds 8 KiB and two chunks and takes 5 ms off the timeout. From the
            // smallest start, 28 advances reach 256 KiB, and 8 bring the timeout from 80 ms down
            // to 40.
            if (x.window < kIceWindowMax)
                x.window = x.window + kIceWindowGrow > kIceWindowMax ? kIceWindowMax : x.window + kIceWindowGrow;
            x.chunks_per_pump = x.chunks_per_pump + kIceChunksGrow > kIceChunksMax ? kIceChunksMax
                                                                                   : x.chunks_per_pump + kIceChunksGrow;
            if (x.rto_ms > kIceRtoMinMs)
                x.rto_ms = x.rto_ms - kIceRtoShrinkMs < kIceRtoMinMs ? kIceRtoMinMs : x.rto_ms - kIceRtoShrinkMs;
        }
    }
    check_complete(s);
}

// The host probes only while running and within its own limits; a probe outside them is no host's.
void on_probe(KNetSession* s, const KNetMsg* m)
{
    KNetStateProbe& p = s->probe;
    if (s->is_host || s->xfer.active || s->state != KNET_STATE_RUNNING || m->op > kMaxOp ||
        m->probe_size > KNET_STATE_MAX_BYTES)
        return;
    // After a miss the probe stays open with its answer stored, so a repeat is answered here
    // without asking the caller. After a hit the record was cleared, so a repeat opens the probe
    // anew and the caller answers again.
    if (p.probe_active && !p.prober && !p.awaiting_answer && p.op == m->op && p.sub_op == m->sub_op &&
        p.probe_size == m->probe_size && p.probe_digest == m->probe_digest) {
        send_reply(s);
        return;
    }
    clear_probe(s);
    p.probe_active = 1;
    p.awaiting_answer = 1;
    p.op = m->op;
    p.sub_op = m->sub_op;
    p.probe_size = m->probe_size;
    p.probe_digest = m->probe_digest;
    if (m->probe_size != 0)
        s->xfer.busy = 1;
}

void on_reply(KNetSession* s, const KNetMsg* m)
{
    KNetStateProbe& p = s->probe;
    // A reply carries no id, so all four fields must agree, or a late reply to an earlier probe
    // could be taken for this one's.
    if (!p.probe_active || !p.prober || p.op != m->op || p.sub_op != m->sub_op || p.probe_size != m->probe_size ||
        p.probe_digest != m->probe_digest)
        return;
    p.replied = 1;
    p.match = m->match ? 1 : 0;
}

}  // namespace

void knet_session_state_on_host_input(KNetSession* s)
{
    KNetStateProbe& p = s->probe;
    // A probe without a size does not set busy on the host, so inputs beside it prove nothing.
    // Once a transfer is active, it owns the busy flag and the probe is left to it.
    if (s->is_host || !p.probe_active || p.prober || p.probe_size == 0 || s->xfer.active)
        return;
    // A flood would fill the log: the first such probe is told, then every 256th.
    static uint32_t closed = 0;
    // Logs closings 1, 257, 513 and so on; the counter is shared by all sessions of the process.
    if (closed++ % kClosedProbeLogEvery == 0)
        std::fprintf(stderr,
                     "knet_state: probe op=%u size=%u closed: the host plays on, so it did not send it (%u so far)\n",
                     unsigned(p.op), unsigned(p.probe_size), unsigned(closed));
    clear_probe(s);
    s->xfer.busy = 0;
}

void knet_session_state_service(KNetSession* s)
{
    KNetStateProbe& p = s->probe;
    if (p.probe_active && p.prober && !p.replied && knet_session_now(s) - p.last_probe_sent >= kProbeRepeatMs)
        send_probe(s);
}

void knet_session_state_drive(KNetSession* s) { drive_sender(s); }

void knet_session_on_state_message(KNetSession* s, const KNetMsg* m)
{
    // Blobs and probes come from the host alone; acknowledgements and replies from a guest.
    const bool from_host = m->sender_slot == kHostSeat;
    if (m->sender_slot == s->config.local_slot || !knet_session_filter_allows(s, m->sender_slot))
        return;
    switch (m->type) {
    case KNET_MSG_STATE_BEGIN:
        if (from_host)
            on_begin(s, m);
        break;
    case KNET_MSG_STATE_CHUNK:
        if (from_host)
            on_chunk(s, m);
        break;
    case KNET_MSG_STATE_PROBE:
        if (from_host)
            on_probe(s, m);
        break;
    case KNET_MSG_STATE_ACK:
        // Needs no check of the host seat: on_ack acts only while this side is sending, and
        // on_reply only on a probe this side opened, both of which require is_host.
        on_ack(s, m);
        break;
    case KNET_MSG_REPLY:
        on_reply(s, m);
        break;
    default:
        break;
    }
}

// Leaves the probe record as it is; only the blob and the transfer state go.
void knet_session_state_release(KNetSession* s) { clear_transfer(s); }

int knet_session_state_begin(KNetSession* s, uint8_t op, uint8_t sub_op, const void* data, uint32_t size)
{
    if (!s || !s->is_host || s->state != KNET_STATE_RUNNING || s->xfer.active || op > kMaxOp || !data || size < 1 ||
        size > KNET_STATE_MAX_BYTES)
        return -1;
    // Allocated before anything is cleared, so a failure leaves an open probe and the busy flag as
    // they were. Sending works from this copy, and the caller's data need not outlive the call.
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy)
        return -1;
    clear_probe(s);
    clear_transfer(s);
    KNetStateTransfer& x = s->xfer;
    std::memcpy(copy, data, size);
    x.buffer = copy;
    // Skips 0 on wrap, so 4,294,967,295 is followed by 1. The counter survives clear_transfer
    // because a guest would take a reused id for the transfer it finished last.
    x.xfer_counter = x.xfer_counter + 1 == 0 ? 1 : x.xfer_counter + 1;
    x.xfer_id = x.xfer_counter;
    x.active = x.sending = x.busy = 1;
    x.op = op;
    x.sub_op = sub_op;
    x.total_size = size;
    x.blob_checksum = knet_proto_checksum(copy, size);
    x.started = stamp_now(s);
    // Timed from the start, so a first window lost whole is sent again after the timeout.
    x.last_progress = x.started;
    apply_window_settings(s);
    // Goes out before the first chunks, which a guest without a buffer would drop; its
    // acknowledgement is not waited for.
    send_begin(s);
    drive_sender(s);
    return 0;
}

// An unanswered probe blocks a new one, while an answered one may be replaced without being
// finished first.
int knet_session_state_probe(KNetSession* s, uint8_t op, uint8_t sub_op, uint32_t probe_size, uint32_t probe_digest)
{
    if (!s || !s->is_host || s->state != KNET_STATE_RUNNING || s->xfer.active || op > kMaxOp ||
        probe_size > KNET_STATE_MAX_BYTES || (s->probe.probe_active && s->probe.prober && !s->probe.replied))
        return -1;
    clear_probe(s);
    KNetStateProbe& p = s->probe;
    p.probe_active = p.prober = 1;
    p.op = op;
    p.sub_op = sub_op;
    p.probe_size = probe_size;
    p.probe_digest = probe_digest;
    // Only a probe with a size holds the inputs back, since a transfer may follow it.
    if (probe_size != 0)
        s->xfer.busy = 1;
    send_probe(s);
    return 0;
}

// Does not consume the reply: it returns 1 again until the probe is finished or replaced, or a
// transfer begins.
int knet_session_state_probe_take_reply(KNetSession* s, int* match)
{
    if (!s || !s->probe.probe_active || !s->probe.prober || !s->probe.replied)
        return 0;
    if (match)
        *match = int(s->probe.match);
    return 1;
}

void knet_session_state_probe_finish(KNetSession* s)
{
    if (!s)
        return;
    clear_probe(s);
    // An active transfer still needs the flag, so it is left for knet_session_state_finish.
    if (!s->xfer.active)
        s->xfer.busy = 0;
}

int knet_session_state_probe_pending(KNetSession* s, uint8_t* op, uint8_t* sub_op, uint32_t* probe_size,
                                     uint32_t* probe_digest)
{
    if (!s || !s->probe.probe_active || s->probe.prober || !s->probe.awaiting_answer)
        return 0;
    if (op)
        *op = s->probe.op;
    if (sub_op)
        *sub_op = s->probe.sub_op;
    if (probe_size)
        *probe_size = s->probe.probe_size;
    if (probe_digest)
        *probe_digest = s->probe.probe_digest;
    return 1;
}

// The answer is recorded before the result of the send is known. After a failed send a second call
// also returns -1, and the host's repeated probe is what brings the answer out again.
int knet_session_state_probe_reply(KNetSession* s, int match)
{
    if (!s || !s->probe.probe_active || s->probe.prober || !s->probe.awaiting_answer)
        return -1;
    KNetStateProbe& p = s->probe;
    p.match = match ? 1 : 0;
    p.awaiting_answer = 0;
    uint8_t buf[KNET_MAX_DATAGRAM];
    int rc = knet_session_send_raw(s, buf,
                                   knet_proto_encode_state_probe_reply(buf, sizeof buf, s->config.magic,
                                                                       s->config.session_id, s->config.local_slot, p.op,
                                                                       p.sub_op, p.match, p.probe_size, p.probe_digest));
    constexpr uint8_t kClosingOpA = 1, kClosingOpB = 4;
    if (p.probe_size == 0) {
        if (!s->xfer.active)
            s->xfer.busy = 0;
        // Of the probes without a size, these two ops close with the answer; the others stay open
        // until finished or replaced.
        if (p.op == kClosingOpA || p.op == kClosingOpB)
            clear_probe(s);
    } else if (p.match) {
        // On a hit the guest already holds the blob and can play on. On a miss neither branch
        // runs, so the probe and the busy flag stay and hold the inputs while the BEGIN is on its
        // way.
        clear_probe(s);
        if (!s->xfer.active)
            s->xfer.busy = 0;
    }
    return rc;
}

int knet_session_state_probe_open(KNetSession* s) { return s && s->probe.probe_active ? 1 : 0; }

// Narrower than xfer.busy: a complete blob not yet finished, or a probe already answered, counts
// as idle here although the flag may still hold inputs back.
int knet_session_state_busy(KNetSession* s)
{
    if (!s)
        return 0;
    const KNetStateProbe& p = s->probe;
    if (p.probe_active && ((p.prober && !p.replied) || (!p.prober && p.awaiting_answer)))
        return 1;
    return s->xfer.active && !s->xfer.complete ? 1 : 0;
}

// Lends the record's own buffer, which the caller must not free or use after
// knet_session_state_finish. It keeps returning 1 until then, and on the host it reports that the
// whole blob was acknowledged.
int knet_session_state_take_ready(KNetSession* s, uint8_t* op, uint8_t* sub_op, const uint8_t** buffer,
                                  uint32_t* size)
{
    if (!s || !s->xfer.complete || !s->xfer.buffer)
        return 0;
    if (op)
        *op = s->xfer.op;
    if (sub_op)
        *sub_op = s->xfer.sub_op;
    if (buffer)
        *buffer = s->xfer.buffer;
    if (size)
        *size = s->xfer.total_size;
    return 1;
}

void knet_session_state_finish(KNetSession* s, int clear_inputs)
{
    if (!s)
        return;
    if (clear_inputs)
        knet_session_reset_inputs(s);
    const uint32_t id = s->xfer.xfer_id;
    // Both values are read before clear_transfer wipes them. The size is kept for a blob received
    // whole, so that on_chunk can acknowledge late chunks of it; for a sent or broken-off transfer
    // it is 0.
    const uint32_t received = s->xfer.complete && !s->xfer.sending ? s->xfer.total_size : 0;
    clear_transfer(s);
    // With no transfer in the record, the id and size of the one finished before stay remembered.
    if (id != 0) {
        s->xfer.last_done_xfer_id = id;
        s->xfer.last_done_size = received;
    }
    // A probe still open keeps the inputs held, until knet_session_state_probe_finish clears the
    // flag.
    s->xfer.busy = s->probe.probe_active ? 1 : 0;
}
