// A session's state blobs, moved from the host to the guests in acknowledged chunks, and the probes
// that ask a guest whether it already holds a blob; for the session's pump and dispatch, the probe's
// repeat, one pass of the sender and the handlers of those messages.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

struct KNetMsg;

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

// Within the session.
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
