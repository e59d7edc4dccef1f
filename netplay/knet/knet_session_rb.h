// A session's relay of the rollback coordinator's messages and of the serial port's four opaque
// values: each send encodes one datagram, each received message waits in a small per-type queue
// until taken.
#pragma once

#include <cstdint>

#include "netplay/knet/knet_session_types.h"

// Passes small fixed messages of the rollback and the serial port between peers, with one send
// call and one take or poll call for each kind. Received messages wait in the session's own rings:
// 64 frame commits, 32 serial transfers and 8 of each other kind. Order therefore holds within a
// kind but not between kinds, and a kind drained too rarely loses messages once its ring is full.
int knet_session_send_rb_frame_commit(KNetSession* s, uint32_t tick, uint32_t digest);
int knet_session_take_rb_frame_commit(KNetSession* s, uint32_t* tick, uint32_t* digest);
int knet_session_send_rb_sync(KNetSession* s, uint32_t epoch, uint32_t mismatch_tick, uint32_t load_tick,
                              uint32_t target_tick, uint8_t corrected_slot, uint8_t kind, uint8_t flags);
int knet_session_take_rb_sync(KNetSession* s, uint32_t* epoch, uint32_t* mismatch_tick, uint32_t* load_tick,
                              uint32_t* target_tick, uint8_t* corrected_slot, uint8_t* kind, uint8_t* flags);
int knet_session_send_rb_seal_rows(KNetSession* s, uint32_t epoch, uint32_t seal_base_tick, uint32_t target_tick,
                                   uint8_t seat, uint32_t first_row, const KNetSealedRow* rows, int row_count);
// Give rows_out room for KNET_MAX_SEAL_ROWS rows, since one queued message can hold that many.
int knet_session_take_rb_seal_rows(KNetSession* s, uint32_t* epoch, uint32_t* seal_base_tick, uint32_t* target_tick,
                                   uint8_t* seat, uint32_t* first_row, KNetSealedRow* rows_out, int* row_count);
int knet_session_send_rb_baseline(KNetSession* s, uint32_t epoch, uint32_t load_tick, uint32_t core_digest,
                                  uint32_t baseline_flags, uint32_t av_digest, uint32_t ext_digest);
int knet_session_take_rb_baseline(KNetSession* s, uint32_t* epoch, uint32_t* load_tick, uint32_t* core_digest,
                                  uint32_t* baseline_flags, uint32_t* av_digest, uint32_t* ext_digest);
int knet_session_send_rb_post(KNetSession* s, uint32_t epoch, uint32_t tip_tick, uint32_t core_digest,
                              uint32_t av_digest, uint8_t post_flag);
int knet_session_take_rb_post(KNetSession* s, uint32_t* epoch, uint32_t* tip_tick, uint32_t* core_digest,
                              uint32_t* av_digest, uint8_t* post_flag);
int knet_session_send_rb_resolved(KNetSession* s, uint32_t resolved_tick);
int knet_session_take_rb_resolved(KNetSession* s, uint32_t* resolved_tick);
int knet_session_send_sio_multi_xfer(KNetSession* s, uint8_t channel, uint32_t word, uint16_t half_a, uint16_t half_b);
int knet_session_poll_sio_multi_xfer(KNetSession* s, uint8_t* channel, uint32_t* word, uint16_t* half_a,
                                     uint16_t* half_b);
// The session's filter query lets in every seat while the stored filter is negative, and otherwise
// just the seat equal to it: with 2 stored, seat 2 passes and seat 1 does not. State blobs and
// probes pass the same query.
void knet_session_set_rb_peer_slot(KNetSession* s, int seat);
