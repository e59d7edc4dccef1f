// The state part's entry points for the session's pump and its dispatch.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

struct KNetMsg;

// Sends the host's probe again while it is unanswered.
void knet_session_state_service(KNetSession* s);
// One pass of the sender: the BEGIN while nothing is acknowledged, the timeout's step back, and the
// chunks the window allows.
void knet_session_state_drive(KNetSession* s);
void knet_session_on_state_message(KNetSession* s, const KNetMsg* m);
// A host that probes with a size is busy and sends no inputs until the transfer it announces is over,
// so an input bundle from the host while such a probe is open on this guest means the host did not
// send that probe: it is closed and this guest plays on. A genuine probe that a late bundle closed
// comes again, since the host repeats it every 8 ms until it is answered.
void knet_session_state_on_host_input(KNetSession* s);
void knet_session_state_release(KNetSession* s);
