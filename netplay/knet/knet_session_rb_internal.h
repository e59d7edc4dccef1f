// The relay part's entry point for the session's dispatch.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

struct KNetMsg;

// Queues a peer's relayed message.
void knet_session_on_relay_message(KNetSession* s, const KNetMsg* m);
