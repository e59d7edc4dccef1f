// A session over ICE: the agent that replaces the transport, the signals it exchanges through the
// lobby and its state.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

// Replaces any ICE agent and the transport by a new agent and an ICE transport through it, and
// starts gathering; state ICE connecting (0). 0 or -1.
int knet_session_start_ice(KNetSession* s, const KNetIceConfig* ice_config);
// A signal from the remote peer, for the ICE agent; ignored without one.
void knet_session_push_signal(KNetSession* s, const KNetIceSignal* signal);
// The agent's state; 0 without one.
uint32_t knet_session_ice_state(const KNetSession* s);
