// The session object and the low helpers all its files share (the clock, the raw send, the seat and
// filter queries, the busy flag). Internal to the netplay library.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_ice.h"
#include "netplay/knet/knet_proto.h"
#include "netplay/knet/knet_session_types.h"
#include "netplay/knet/knet_transport.h"

constexpr int64_t KNET_HELLO_INTERVAL_MS = 100;
constexpr int64_t KNET_READY_INTERVAL_MS = 100;
constexpr int64_t KNET_KEEPALIVE_INTERVAL_MS = 250;
constexpr int64_t KNET_DELAY_SYNC_INTERVAL_MS = 50;
// A BYE ends the match once its seat has sent nothing else for this long: well past the keep-alive
// interval, so that a peer that is still playing (the BYE was forged or stray) is never taken for gone.
constexpr int64_t KNET_BYE_CONFIRM_MS = 4 * KNET_KEEPALIVE_INTERVAL_MS;
constexpr uint32_t KNET_CHUNK_BIT_COUNT = 7490;  // 7,490 x 1,120 bytes covers 8 MiB

struct KNetConfirmEntry {
    uint32_t tick;
    uint32_t digest;
    uint8_t present;
};

struct KNetArrival {
    uint32_t tick;
    int64_t at_ms;
};

struct KNetStateTransfer {
    uint32_t active;
    uint32_t sending;
    uint32_t complete;
    uint32_t busy;
    uint8_t op;
    uint8_t sub_op;
    uint32_t xfer_id;
    uint32_t xfer_counter;
    uint32_t last_done_xfer_id;
    uint32_t last_done_size;  // of that transfer, to acknowledge it again
    uint32_t total_size;
    uint32_t blob_checksum;
    uint32_t contiguous;
    uint32_t acked;
    uint32_t next_send;
    uint8_t* buffer;
    uint8_t chunk_bits[(KNET_CHUNK_BIT_COUNT + 7) / 8];
    int64_t last_progress;
    int64_t last_begin_sent;
    int64_t last_log;
    uint32_t last_logged_acked;
    uint32_t logged_once;
    uint32_t window;
    uint32_t chunks_per_pump;
    uint32_t rto_ms;
    uint32_t learnt_window;
    uint32_t learnt_chunks;
    int64_t started;
};

struct KNetStateProbe {
    uint32_t probe_active;
    uint32_t prober;
    uint32_t replied;
    uint32_t awaiting_answer;
    uint32_t match;
    uint8_t op;
    uint8_t sub_op;
    uint32_t probe_size;
    uint32_t probe_digest;
    int64_t last_probe_sent;
};

// A fixed FIFO of the relay; either the newest message is dropped or the oldest overwritten when full.
template <typename T, int N>
struct KNetQueue {
    T entries[N];
    int32_t write;
    int32_t read;
    int32_t count;

    void push(const T& v, bool overwrite_oldest)
    {
        if (count == N) {
            if (!overwrite_oldest)
                return;
            read = (read + 1) % N;
            --count;
        }
        entries[write] = v;
        write = (write + 1) % N;
        ++count;
    }
    int32_t copies(const T& v) const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            n += entries[(read + i) % N] == v ? 1 : 0;
        return n;
    }
    bool take(T* out)
    {
        if (count == 0)
            return false;
        *out = entries[read];
        read = (read + 1) % N;
        --count;
        return true;
    }
};

struct KNetRbFrameCommit {
    uint32_t tick, digest;
};
struct KNetRbSync {
    uint32_t epoch, mismatch_tick, load_tick, target_tick;
    uint8_t corrected_slot, kind, flags;
    bool operator==(const KNetRbSync&) const = default;
};
struct KNetRbSealRows {
    uint32_t epoch, seal_base_tick, target_tick, first_row;
    uint8_t seat;
    uint16_t row_count;
    KNetSealStagingRow rows[KNET_MAX_SEAL_ROWS];
};
struct KNetRbBaseline {
    uint32_t epoch, load_tick, core_digest, baseline_flags, av_digest, ext_digest;
};
struct KNetRbPost {
    uint32_t epoch, tip_tick, core_digest, av_digest;
    uint8_t post_flag;
};
struct KNetRbResolved {
    uint32_t resolved_tick;
};
struct KNetSioXfer {
    uint32_t word;
    uint16_t half_a, half_b;
    uint8_t channel;
};

struct KNetRbQueues {
    KNetQueue<KNetRbFrameCommit, 64> frame_commit;
    KNetQueue<KNetRbSync, 8> sync;
    KNetQueue<KNetRbSealRows, 8> seal_rows;
    KNetQueue<KNetRbBaseline, 8> baseline;
    KNetQueue<KNetRbPost, 8> post;
    KNetQueue<KNetRbResolved, 8> resolved;
    KNetQueue<KNetSioXfer, 32> sio;
};

struct KNetSession {
    KNetSessionConfig config;
    KNetSessionCallbacks callbacks;
    KNetTransport transport;
    KNetIceAgent* ice;  // null unless ICE was started
    uint32_t state;
    KNetInputRing local_ring;
    KNetInputRing rings[KNET_MAX_SEATS];
    uint8_t ready[KNET_MAX_SEATS];
    uint8_t start_sent;
    uint8_t committed_delay;
    uint32_t delay_pending;
    uint8_t pending_delay;
    uint32_t pending_apply_tick;
    int64_t last_delay_sync;
    uint32_t sim_tick;
    uint32_t peer_ack_tick;
    int64_t last_hello;
    int64_t last_ready;
    uint32_t last_bundle_end;
    int64_t last_bundle_time;
    uint32_t last_bundle_sent;
    uint32_t is_host;
    KNetConfirmEntry local_confirm[KNET_RING_SIZE];
    KNetConfirmEntry peer_confirm[KNET_RING_SIZE][KNET_MAX_SEATS];
    int64_t confirm_sent_at[KNET_RING_SIZE];
    uint32_t desync;
    uint32_t desync_tick;
    uint32_t desync_local;
    uint32_t desync_peer;
    int64_t last_accepted;
    int64_t created;
    uint32_t peer_said_bye;
    // A BYE heard but not yet confirmed by its seat's silence (with the highest tick that seat had
    // sent when it was heard), and how many were taken back.
    uint32_t bye_pending;
    uint8_t bye_seat;
    int64_t bye_heard;
    uint32_t bye_seat_tip;
    uint32_t bye_taken_back;
    KNetStateTransfer xfer;
    KNetStateProbe probe;
    uint32_t input_send_suppress;
    uint16_t input_epoch;
    uint32_t last_stall;
    uint32_t consecutive_stalls;
    uint32_t admitted_ticks;
    uint32_t stall_episodes;
    int64_t stall_start;
    uint32_t last_stall_ms;
    uint32_t longest_stall_ms;
    uint32_t accepted_datagrams;
    uint32_t input_sent;
    KNetArrival arrivals[KNET_MAX_SEATS][KNET_RING_SIZE];
    int64_t ice_start;
    int64_t ice_connected;
    int32_t rb_peer_filter;
    KNetRbQueues rb;
};

// The session clock.
int64_t knet_session_now(const KNetSession* s);
// 1 when the seat takes part (inside the occupied mask and below player_count).
int knet_session_seat_occupied(const KNetSession* s, int seat);
// Sends one encoded datagram; -1 when the encode failed or the transport refused it.
int knet_session_send_raw(KNetSession* s, const uint8_t* data, int len);
// 1 while a state transfer or a sized probe holds the inputs back.
int knet_session_busy(const KNetSession* s);
// 1 when the rollback peer filter lets this seat's filtered messages in.
int knet_session_filter_allows(const KNetSession* s, uint8_t seat);
