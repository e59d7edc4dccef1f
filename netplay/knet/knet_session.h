// KNetSession: one netplay match of 2 to 8 seats over one transport. It runs the HELLO/READY/START
// handshake, exchanges every seat's per-tick input frames with redundancy, admits a tick only once
// every occupied seat has confirmed the same digest of its complete input set (a lockstep barrier),
// changes the input delay in agreement, notices a silent or departed peer, moves state blobs from the
// host to the guests and relays the rollback coordinator's messages. It runs on the caller's thread
// and has no thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_session_ice.h"
#include "netplay/knet/knet_session_input.h"
#include "netplay/knet/knet_session_rb.h"
#include "netplay/knet/knet_session_state.h"
#include "netplay/knet/knet_session_types.h"

// Lifecycle.
KNetSession* knet_session_create(const KNetSessionConfig* config, const KNetSessionCallbacks* callbacks);
void knet_session_destroy(KNetSession* s);
int knet_session_start_lan(KNetSession* s, const char* bind, const char* peer);
int knet_session_start_lan_hub(KNetSession* s, const char* bind);
void knet_session_pump(KNetSession* s);
int knet_session_wait_recv(KNetSession* s, int timeout_ms);
int knet_session_send_bye(KNetSession* s);
const char* knet_version_string();
const char* knet_admit_stall_name(uint32_t code);

// Queries.
uint8_t knet_session_committed_delay(KNetSession* s);
int knet_session_local_slot(KNetSession* s);
uint32_t knet_session_sim_tick(KNetSession* s);
int knet_session_is_running(KNetSession* s);
uint32_t knet_session_state(KNetSession* s);
int knet_session_input_desync(KNetSession* s, uint32_t* tick, uint32_t* local_digest, uint32_t* peer_digest);
int knet_session_peer_disconnected(KNetSession* s, int64_t timeout_ms);
void knet_session_touch_peer_liveness(KNetSession* s);
void knet_session_get_stats(KNetSession* s, KNetSessionStats* stats);
