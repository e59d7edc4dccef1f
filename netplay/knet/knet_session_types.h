// The records of a netplay session that its callers fill or read: the configuration, the host
// callbacks, the session states and admission stall codes, the statistics and the sealed input row.
#pragma once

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
