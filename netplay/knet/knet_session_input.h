// A session's input frames: sampling, bundles and their acceptance window, the input-set digests
// and their confirms, the admission barrier of each tick, and the delay changes the host agrees
// with its guests.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

// Per tick.
int knet_session_try_admit(KNetSession* s, uint32_t tick);
void knet_session_advance(KNetSession* s);
void knet_session_set_sim_tick(KNetSession* s, uint32_t tick);
int knet_session_prepare_local_tip(KNetSession* s, uint32_t tick);
void knet_session_prime_delay_inputs(KNetSession* s, const uint8_t* payload, uint16_t length);
int knet_session_peek_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out);
int knet_session_peek_remote_input(KNetSession* s, int slot, uint32_t tick, KNetInputFrame* out);
int64_t knet_session_remote_arrival_age_ms(KNetSession* s, int slot, uint32_t tick);
// The tick through which the other player of two says it holds every frame of the local seat's
// input it still takes in (the acknowledgement its INPUT messages carry); 0 before one arrived.
uint32_t knet_session_peer_acked_tick(KNetSession* s);
void knet_session_clear_remote_inputs(KNetSession* s);
void knet_session_hard_resync(KNetSession* s);
void knet_session_set_input_send_suppress(KNetSession* s, int on);

// Delay.
int knet_session_request_delay_change(KNetSession* s, int delay);
