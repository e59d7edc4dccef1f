// The netplay peer protocol: one encoder per message type, one decoder for all of them, and the
// FNV-1a 32 checksum that closes every datagram. Pure functions: no state, no allocation, no sockets.
// A datagram is a 10-byte header (magic, type, session id), a type's body and a 4-byte checksum, all
// little-endian and packed. Encoders return the datagram's length or -1; the decoder 0 or -1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_ring.h"

constexpr uint32_t KNET_MAGIC = 0x4B4E4554;  // "KNET" read as a big-endian number
constexpr size_t KNET_HEADER_BYTES = 10;
constexpr size_t KNET_TRAILER_BYTES = 4;
constexpr size_t KNET_MAX_DATAGRAM = 1200;
constexpr int KNET_MAX_INPUT_FRAMES = 21;
constexpr uint32_t KNET_CHUNK_BYTES = 1120;
constexpr int KNET_MAX_SEAL_ROWS = 24;
constexpr size_t KNET_SEAL_WIRE_ROW_BYTES = 7;

enum KNetMsgType : uint16_t {
    KNET_MSG_HELLO = 1,
    KNET_MSG_READY = 2,
    KNET_MSG_START = 3,
    KNET_MSG_INPUT = 4,
    KNET_MSG_DELAY_SYNC = 5,
    KNET_MSG_INPUT_CONFIRM = 6,
    KNET_MSG_BYE = 7,
    KNET_MSG_STATE_BEGIN = 8,
    KNET_MSG_STATE_CHUNK = 9,
    KNET_MSG_STATE_ACK = 10,
    KNET_MSG_STATE_PROBE = 11,
    KNET_MSG_REPLY = 12,
    KNET_MSG_SIO_MULTI_XFER = 13,
    KNET_MSG_RB_SYNC = 20,
    KNET_MSG_RB_SEAL_ROWS = 21,
    KNET_MSG_RB_BASELINE = 22,
    KNET_MSG_RB_POST = 23,
    KNET_MSG_RB_FRAME_COMMIT = 24,
    KNET_MSG_RB_RESOLVED = 25,
};

// One sealed input row as the encoder takes it and the decoder gives it: the 7 wire bytes and a spare.
struct KNetSealStagingRow {
    uint16_t buttons;
    uint16_t word2;
    uint8_t extra_flag;
    uint8_t predicted;
    uint8_t valid;
    uint8_t spare;
};

// The decoded datagram. Fields the type does not carry read 0.
struct KNetMsg {
    uint16_t type;
    uint32_t session_id;
    uint8_t sender_slot;
    // HELLO
    uint8_t player_count;
    uint8_t input_delay;
    // START
    uint32_t start_tick;
    // INPUT (and INPUT_CONFIRM's epoch)
    uint8_t frame_count;
    uint16_t input_epoch;
    uint32_t ack_tick;
    KNetInputFrame frames[KNET_MAX_INPUT_FRAMES];
    // DELAY_SYNC
    uint8_t new_delay;
    uint32_t apply_tick;
    // INPUT_CONFIRM, RB_FRAME_COMMIT
    uint32_t tick;
    uint32_t digest;
    // STATE_BEGIN, STATE_CHUNK, STATE_ACK, STATE_PROBE, REPLY
    uint8_t op;
    uint8_t sub_op;
    uint8_t match;
    uint32_t xfer_id;
    uint32_t total_size;
    uint32_t blob_checksum;
    uint32_t offset;
    uint16_t chunk_length;
    uint8_t chunk[KNET_CHUNK_BYTES];
    uint32_t acked_bytes;
    uint32_t probe_size;
    uint32_t probe_digest;
    // SIO_MULTI_XFER
    uint8_t sio_channel;
    uint32_t sio_word;
    uint16_t sio_half_a;
    uint16_t sio_half_b;
    // RB_*
    uint8_t corrected_slot;
    uint8_t kind;
    uint8_t flags;
    uint32_t epoch;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    uint8_t seat;
    uint16_t row_count;
    uint32_t seal_base_tick;
    uint32_t first_row;
    KNetSealStagingRow rows[KNET_MAX_SEAL_ROWS];
    uint32_t core_digest;
    uint32_t baseline_flags;
    uint32_t av_digest;
    uint32_t ext_digest;
    uint32_t tip_tick;
    uint8_t post_flag;
    uint32_t resolved_tick;
};

uint32_t knet_proto_checksum(const void* data, size_t len);
// The same checksum, for the host's own integrity checks of blobs.
uint32_t knet_checksum(const void* data, size_t len);

int knet_proto_encode_hello(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                            uint8_t player_count, uint8_t input_delay);
int knet_proto_encode_ready(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot);
int knet_proto_encode_bye(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot);
int knet_proto_encode_start(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint32_t start_tick);
int knet_proto_encode_input(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                            uint16_t input_epoch, uint32_t ack_tick, const KNetInputFrame* frames, int frame_count);
int knet_proto_encode_delay_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t new_delay,
                                 uint32_t apply_tick);
int knet_proto_encode_input_confirm(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                    uint8_t sender_slot, uint16_t input_epoch, uint32_t tick, uint32_t digest);
int knet_proto_encode_state_begin(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint8_t op, uint8_t sub_op, uint32_t xfer_id, uint32_t total_size,
                                  uint32_t blob_checksum);
int knet_proto_encode_state_chunk(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t xfer_id, uint32_t offset, const uint8_t* data, uint32_t chunk_length);
int knet_proto_encode_state_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                uint32_t xfer_id, uint32_t acked_bytes);
int knet_proto_encode_state_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint8_t op, uint8_t sub_op, uint32_t probe_size, uint32_t probe_digest);
int knet_proto_encode_state_probe_reply(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                        uint8_t sender_slot, uint8_t op, uint8_t sub_op, uint32_t match,
                                        uint32_t probe_size, uint32_t probe_digest);
int knet_proto_encode_sio_multi_xfer(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                     uint8_t sender_slot, uint8_t sio_channel, uint32_t sio_word,
                                     uint16_t sio_half_a, uint16_t sio_half_b);
int knet_proto_encode_rb_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                              uint32_t epoch, uint32_t mismatch_tick, uint32_t load_tick, uint32_t target_tick,
                              uint8_t corrected_slot, uint8_t kind, uint8_t flags);
int knet_proto_encode_rb_seal_rows(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                   uint8_t sender_slot, uint32_t epoch, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint8_t seat, uint32_t first_row,
                                   const KNetSealStagingRow* rows, int row_count);
int knet_proto_encode_rb_baseline(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t epoch, uint32_t load_tick, uint32_t core_digest, uint32_t baseline_flags,
                                  uint32_t av_digest, uint32_t ext_digest);
int knet_proto_encode_rb_post(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                              uint32_t epoch, uint32_t tip_tick, uint32_t core_digest, uint32_t av_digest,
                              uint8_t post_flag);
int knet_proto_encode_rb_frame_commit(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                      uint8_t sender_slot, uint32_t tick, uint32_t digest);
int knet_proto_encode_rb_resolved(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t resolved_tick);

// 0 when the datagram is well formed for expected_magic and `out` holds it. The session id is copied
// but not judged.
int knet_proto_decode(const uint8_t* buf, size_t len, uint32_t expected_magic, KNetMsg* out);
