// A session's input frames: sampling, bundles and their acceptance window, the input-set digests
// and their confirms, the admission barrier of each tick, and the delay changes the host agrees
// with its guests; for the session's pump and dispatch, the sends and handlers of those messages.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

struct KNetMsg;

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
int knet_session_request_delay_change(KNetSession* s, int delay);

// Within the session.
void knet_session_send_input_bundle(KNetSession* s);
// Sends again the confirms of the last ticks a peer may still wait for, so that a lost confirm
// cannot hold the peer while this side is not asking for admission.
void knet_session_resend_recent_confirms(KNetSession* s);
void knet_session_store_neutral_prefill(KNetSession* s);
void knet_session_on_input(KNetSession* s, const KNetMsg* m);
void knet_session_on_confirm(KNetSession* s, const KNetMsg* m);
void knet_session_on_delay_sync(KNetSession* s, const KNetMsg* m);
void knet_session_send_delay_sync(KNetSession* s, uint8_t delay, uint32_t apply_tick);
// Everything hard_resync resets, shared with the state finish.
void knet_session_reset_inputs(KNetSession* s);
