// The input part's entry points for the session's pump, its dispatch and the state part.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

struct KNetMsg;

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
