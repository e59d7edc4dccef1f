// KNetSession: one netplay match of 2 to 8 seats over one transport. It runs the HELLO/READY/START
// handshake, exchanges every seat's per-tick input frames with redundancy, admits a tick only once
// every occupied seat has confirmed the same digest of its complete input set (a lockstep barrier),
// changes the input delay in agreement, notices a silent or departed peer, moves state blobs from the
// host to the guests and relays the rollback coordinator's messages. It runs on the caller's thread
// and has no thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_ring.h"

struct KNetSession;
struct KNetIceConfig;
struct KNetIceSignal;

struct KNetSessionConfig {
    uint8_t player_count;      // 2..8
    uint8_t local_slot;        // below player_count; seat 0 is the host
    uint8_t input_delay;       // frames; kept equal to the committed delay
    uint8_t input_redundancy;  // widens the resend and acceptance windows
    uint32_t session_id;
    uint32_t magic;
    uint32_t occupied_mask;  // 0: every seat below player_count
};

struct KNetSessionCallbacks {
    // Fills the local frame for `tick` (length 0..32 and payload). Required.
    void (*sample_input)(uint32_t tick, KNetInputFrame* out, void* user_data);
    // Every seat's frame, in seat order, for an admitted tick. Required.
    void (*publish_input)(uint32_t tick, const KNetInputFrame* frames, uint8_t player_count, void* user_data);
    // The session clock in milliseconds; the monotonic clock when absent.
    int64_t (*clock_ms)(void* user_data);
    void* user_data;
    // Receives the ICE agent's outgoing signals for the lobby to forward; optional. Last, so a
    // record written without it leaves it empty.
    void (*signal_out)(const KNetIceSignal* signal, void* user_data);
};

enum KNetSessionState : uint32_t {
    KNET_STATE_ICE_CONNECTING = 0,
    KNET_STATE_HELLO = 1,
    KNET_STATE_READY = 2,
    KNET_STATE_RUNNING = 3,
};

enum KNetAdmitStall : uint32_t {
    KNET_ADMIT_OK = 0,
    KNET_STALL_NOT_RUNNING = 1,
    KNET_STALL_STATE_XFER = 2,
    KNET_STALL_SIM_MISMATCH = 3,
    KNET_STALL_DESYNC = 4,
    KNET_STALL_WAIT_LOCAL_INPUT = 5,
    KNET_STALL_WAIT_REMOTE_INPUT = 6,
    KNET_STALL_WAIT_CONFIRM = 7,
};

struct KNetSessionStats {
    uint32_t sim_tick;
    uint8_t committed_delay;
    uint8_t local_slot;
    uint8_t player_count;
    uint32_t running;
    uint32_t peer_said_bye;
    int64_t ms_since_last_datagram;
    uint32_t highest_remote_tick;
    int32_t remote_lead;
    uint32_t last_stall_code;
    uint32_t consecutive_stalls;
    uint32_t admitted_ticks;
    uint32_t stall_episodes;
    uint32_t stall_ms;
    uint32_t longest_stall_ms;
    uint32_t desync;
    uint32_t desync_tick;
    uint32_t local_digest;
    uint32_t peer_digest;
    uint32_t ice_state;
    char path[16];
    char local_selected[96];
    char remote_selected[96];
    uint32_t xfer_active;
    uint8_t xfer_op;
    uint32_t xfer_sending;
    uint32_t xfer_size;
    uint32_t xfer_progress;
    uint32_t accepted_datagrams;
    uint32_t input_datagrams_sent;
};

// The coordinator's form of one sealed input row.
struct KNetSealedRow {
    uint32_t tick;
    uint16_t buttons;
    uint16_t word2;
    uint8_t predicted;
    uint8_t valid;
    uint8_t extra_flag;
    uint8_t spare;
};

// Lifecycle.
KNetSession* knet_session_create(const KNetSessionConfig* config, const KNetSessionCallbacks* callbacks);
void knet_session_destroy(KNetSession* s);
int knet_session_start_lan(KNetSession* s, const char* bind, const char* peer);
int knet_session_start_lan_hub(KNetSession* s, const char* bind);
// Replaces any ICE agent and the transport by a new agent and an ICE transport through it, and
// starts gathering; state ICE connecting (0). 0 or -1.
int knet_session_start_ice(KNetSession* s, const KNetIceConfig* ice_config);
// A signal from the remote peer, for the ICE agent; ignored without one.
void knet_session_push_signal(KNetSession* s, const KNetIceSignal* signal);
// The agent's state; 0 without one.
uint32_t knet_session_ice_state(const KNetSession* s);
void knet_session_pump(KNetSession* s);
int knet_session_wait_recv(KNetSession* s, int timeout_ms);
int knet_session_send_bye(KNetSession* s);
const char* knet_version_string();
const char* knet_admit_stall_name(uint32_t code);

// Per tick.
int knet_session_try_admit(KNetSession* s, uint32_t tick);
void knet_session_advance(KNetSession* s);
void knet_session_set_sim_tick(KNetSession* s, uint32_t tick);
int knet_session_prepare_local_tip(KNetSession* s, uint32_t tick);
void knet_session_prime_delay_inputs(KNetSession* s, const uint8_t* payload, uint16_t length);
int knet_session_peek_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out);
int knet_session_peek_remote_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out);
int64_t knet_session_remote_arrival_age_ms(KNetSession* s, int slot, uint32_t tick);
void knet_session_clear_remote_inputs(KNetSession* s);
void knet_session_hard_resync(KNetSession* s);
void knet_session_set_input_send_suppress(KNetSession* s, int on);

// Delay.
uint8_t knet_session_committed_delay(KNetSession* s);
int knet_session_request_delay_change(KNetSession* s, int delay);

// Queries.
int knet_session_local_slot(KNetSession* s);
uint32_t knet_session_sim_tick(KNetSession* s);
int knet_session_is_running(KNetSession* s);
uint32_t knet_session_state(KNetSession* s);
int knet_session_input_desync(KNetSession* s, uint32_t* tick, uint32_t* local_digest, uint32_t* peer_digest);
int knet_session_peer_disconnected(KNetSession* s, int64_t timeout_ms);
void knet_session_touch_peer_liveness(KNetSession* s);
void knet_session_get_stats(KNetSession* s, KNetSessionStats* stats);

// State blobs (host to guests) and probes.
constexpr uint32_t KNET_STATE_MAX_BYTES = 8u * 1024 * 1024;
int knet_session_state_begin(KNetSession* s, uint8_t op, uint8_t sub_op, const void* data, uint32_t size);
int knet_session_state_probe(KNetSession* s, uint8_t op, uint8_t sub_op, uint32_t probe_size, uint32_t probe_digest);
int knet_session_state_probe_take_reply(KNetSession* s, int* match);
void knet_session_state_probe_finish(KNetSession* s);
int knet_session_state_probe_pending(KNetSession* s, uint8_t* op, uint8_t* sub_op, uint32_t* probe_size,
                                     uint32_t* probe_digest);
int knet_session_state_probe_reply(KNetSession* s, int match);
int knet_session_state_busy(KNetSession* s);
// 1 while a probe is open on this side: its own as host, or one this guest answers or answered with a
// miss and whose transfer it waits for.
int knet_session_state_probe_open(KNetSession* s);
int knet_session_state_take_ready(KNetSession* s, uint8_t* op, uint8_t* sub_op, const uint8_t** buffer,
                                  uint32_t* size);
void knet_session_state_finish(KNetSession* s, int clear_inputs);

// Rollback message relay.
int knet_session_send_rb_frame_commit(KNetSession* s, uint32_t tick, uint32_t digest);
int knet_session_take_rb_frame_commit(KNetSession* s, uint32_t* tick, uint32_t* digest);
int knet_session_send_rb_sync(KNetSession* s, uint32_t epoch, uint32_t mismatch_tick, uint32_t load_tick,
                              uint32_t target_tick, uint8_t corrected_slot, uint8_t kind, uint8_t flags);
int knet_session_take_rb_sync(KNetSession* s, uint32_t* epoch, uint32_t* mismatch_tick, uint32_t* load_tick,
                              uint32_t* target_tick, uint8_t* corrected_slot, uint8_t* kind, uint8_t* flags);
int knet_session_send_rb_seal_rows(KNetSession* s, uint32_t epoch, uint32_t seal_base_tick, uint32_t target_tick,
                                   uint8_t seat, uint32_t first_row, const KNetSealedRow* rows, int row_count);
int knet_session_take_rb_seal_rows(KNetSession* s, uint32_t* epoch, uint32_t* seal_base_tick, uint32_t* target_tick,
                                   uint8_t* seat, uint32_t* first_row, KNetSealedRow* rows_out, int* row_count);
int knet_session_send_rb_baseline(KNetSession* s, uint32_t epoch, uint32_t load_tick, uint32_t core_digest,
                                  uint32_t baseline_flags, uint32_t av_digest, uint32_t ext_digest);
int knet_session_take_rb_baseline(KNetSession* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* core_digest,
                                  uint32_t* baseline_flags, uint32_t* av_digest, uint32_t* ext_digest);
int knet_session_send_rb_post(KNetSession* s, uint32_t epoch, uint32_t tip_tick, uint32_t core_digest,
                              uint32_t av_digest, uint8_t post_flag);
int knet_session_take_rb_post(KNetSession* s, uint32_t* epoch, uint32_t* tip_tick, uint32_t* core_digest,
                              uint32_t* av_digest, uint8_t* post_flag);
int knet_session_send_rb_resolved(KNetSession* s, uint32_t resolved_tick);
int knet_session_take_rb_resolved(KNetSession* s, uint32_t* resolved_tick);
int knet_session_send_sio_multi_xfer(KNetSession* s, uint8_t channel, uint32_t word, uint16_t half_a, uint16_t half_b);
int knet_session_poll_sio_multi_xfer(KNetSession* s, uint8_t* channel, uint32_t* word, uint16_t* half_a,
                                     uint16_t* half_b);
void knet_session_set_rb_peer_slot(KNetSession* s, int seat);
