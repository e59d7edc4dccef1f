// The ICE part's entry points for the session's pump and statistics.
#pragma once

#include "netplay/knet/knet_session_types.h"

// The pump's first step with an agent: the relay fallback check, the agent's poll and the move to
// HELLO once ICE completed.
void knet_session_ice_service(KNetSession* s);
// The path and the selected addresses of the statistics ("lan" without an agent).
void knet_session_ice_stats(KNetSession* s, KNetSessionStats* stats);
void knet_session_ice_release(KNetSession* s);
