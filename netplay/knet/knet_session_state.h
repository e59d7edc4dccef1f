// A session's state blobs, moved from the host to the guests in acknowledged chunks, and the probes
// that ask a guest whether it already holds a blob.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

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
