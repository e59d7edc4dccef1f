/*
 * Turns each message type into a checksummed datagram and back. Fixed-size encoders go through
 * encode_fixed, which checks the buffer, zeroes the datagram, writes the header, lets a lambda
 * fill the body and then seals it; the input, state-chunk and seal-row encoders lay out their
 * variable tails themselves. Decoding checks length, magic, checksum and minimum body before it
 * reads fields by type. Body offsets are literal numbers counted from the start of the datagram
 * and repeated in encoder and decoder, so an offset, its size constant and min_body have to change
 * together.
 */
#include "netplay/knet/knet_proto.h"

#include <cstring>

#include "platform/byte_io.h"

using platform::le_get_u16;
using platform::le_get_u32;
using platform::le_put_u16;
using platform::le_put_u32;

namespace {

// Both peers must hash with the same two constants: a change to either makes every datagram from
// an unchanged peer fail the checksum test in knet_proto_decode.
constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// Fixed datagram sizes (header, body and trailer) and the encoders' minimum buffers.
constexpr size_t kHelloBytes = 18, kHelloCap = 20;
// Shared by READY and BYE, and used as the minimum buffer too, as with the other sizes that have
// no separate cap.
constexpr size_t kReadyBytes = 18;
constexpr size_t kStartBytes = 18, kStartCap = 20;
// The head sizes count the header and the fixed part of the body but not the trailer: 10 + 8 = 18
// here, where the first frame entry starts.
constexpr size_t kInputHeadBytes = 18, kInputCap = 32;
constexpr size_t kInputEntryHead = 6;
constexpr size_t kDelaySyncBytes = 22, kDelaySyncCap = 24;
constexpr size_t kConfirmBytes = 26, kConfirmCap = 28;
constexpr size_t kStateBeginBytes = 30, kStateBeginCap = 32;
constexpr size_t kChunkHeadBytes = 26;
constexpr size_t kStateAckBytes = 26;
constexpr size_t kProbeBytes = 26, kProbeCap = 28;
constexpr size_t kSioBytes = 24;
constexpr size_t kRbSyncBytes = 34, kRbSyncCap = 36;
constexpr size_t kSealHeadBytes = 30;
constexpr size_t kRbBaselineBytes = 40;
constexpr size_t kRbPostBytes = 32;
constexpr size_t kRbCommitBytes = 24;
constexpr size_t kRbResolvedBytes = 20;

// The fields are packed, so the session id sits at offset 6 and the body starts at 10. KNET_MAGIC,
// 0x4B4E4554, goes out low byte first as 54 45 4E 4B.
void put_header(uint8_t* buf, uint32_t magic, uint16_t type, uint32_t session_id)
{
    le_put_u32(buf, magic);
    le_put_u16(buf + 4, type);
    le_put_u32(buf + 6, session_id);
}

// Writes the checksum after `body_end` bytes and returns the datagram's length.
int seal(uint8_t* buf, size_t body_end)
{
    // The checksum covers header and body, so it must be written last; a byte changed afterwards
    // makes the decoder refuse the datagram. For HELLO body_end is 14: the checksum fills bytes 14
    // to 17 and the result is 18.
    le_put_u32(buf + body_end, knet_proto_checksum(buf, body_end));
    return int(body_end + KNET_TRAILER_BYTES);
}

// A header and a zeroed fixed-size body; null when the buffer is too small.
uint8_t* begin_fixed(uint8_t* buf, size_t cap, size_t min_cap, size_t size, uint32_t magic, uint16_t type,
                     uint32_t session_id)
{
    // Two limits apply: min_cap can exceed the bytes written (HELLO wants 20 for 18), and the
    // state-chunk and seal-row encoders pass the whole datagram as min_cap but only the part to be
    // zeroed as size.
    if (!buf || cap < min_cap || cap < size)
        return nullptr;
    // Filler bytes that no encoder assigns go out as zero instead of old buffer contents, so equal
    // arguments give equal datagrams and checksums.
    std::memset(buf, 0, size);
    put_header(buf, magic, type, session_id);
    return buf;
}

// Lives in memory only. put_header writes the fields one by one, so padding in this struct never
// reaches the wire.
struct Header {
    uint32_t magic;
    uint16_t type;
    uint32_t session_id;
};

// A fixed-size datagram: the header, a zeroed body that `fields` fills in, and the trailer;
// -1 when the buffer is smaller than `min_cap` or the datagram.
template <class Fields>
int encode_fixed(uint8_t* buf, size_t cap, size_t min_cap, size_t size, const Header& header, Fields fields)
{
    if (!begin_fixed(buf, cap, min_cap, size, header.magic, header.type, header.session_id))
        return -1;
    // `fields` gets the start of the datagram, not of the body, and must stay between offset 10
    // and size - 4; the four bytes after that are overwritten by the checksum.
    fields(buf);
    return seal(buf, size - KNET_TRAILER_BYTES);
}

// The smallest body (bytes between header and trailer) of each type; 0 for a type that does not exist.
size_t min_body(uint16_t type)
{
    // Each value is the fixed size less 14 bytes of header and trailer, as in RB_SYNC: 34 - 14 =
    // 20. For INPUT, STATE_CHUNK and RB_SEAL_ROWS it covers only the fixed head, and their
    // decoders check the tail. decode_body reads fixed offsets without further length tests, so a
    // value set too low here would let it read past the body.
    switch (type) {
    case KNET_MSG_HELLO:
    case KNET_MSG_READY:
    case KNET_MSG_START:
    case KNET_MSG_BYE:
        return 4;
    case KNET_MSG_INPUT:
    case KNET_MSG_DELAY_SYNC:
        return 8;
    case KNET_MSG_SIO_MULTI_XFER:
    case KNET_MSG_RB_FRAME_COMMIT:
        return 10;
    case KNET_MSG_INPUT_CONFIRM:
    case KNET_MSG_STATE_ACK:
    case KNET_MSG_STATE_PROBE:
    case KNET_MSG_REPLY:
        return 12;
    case KNET_MSG_STATE_BEGIN:
    case KNET_MSG_STATE_CHUNK:
        return 16;
    case KNET_MSG_RB_POST:
        return 18;
    case KNET_MSG_RB_SYNC:
    case KNET_MSG_RB_SEAL_ROWS:
        return 20;
    case KNET_MSG_RB_BASELINE:
        return 26;
    case KNET_MSG_RB_RESOLVED:
        return 6;
    // The enum skips 14 to 19, so those numbers end up here along with 0 and anything above 25.
    default:
        return 0;
    }
}

int decode_input(const uint8_t* buf, size_t len, KNetMsg* out)
{
    out->frame_count = buf[11];
    out->input_epoch = le_get_u16(buf + 12);
    out->ack_tick = le_get_u32(buf + 14);
    // Keeps the index below within out->frames, which has 21 elements, and refuses an input
    // datagram without frames.
    if (out->frame_count < 1 || out->frame_count > KNET_MAX_INPUT_FRAMES)
        return -1;
    // min_body guarantees at least 22 bytes for INPUT, so `end` is at least 18 and the unsigned
    // `end - pos` cannot wrap on the first pass; the checks in the loop keep pos from passing
    // `end` later.
    const size_t end = len - KNET_TRAILER_BYTES;
    size_t pos = kInputHeadBytes;
    for (int i = 0; i < out->frame_count; ++i) {
        if (end - pos < kInputEntryHead)
            return -1;
        KNetInputFrame& f = out->frames[i];
        f.tick = le_get_u32(buf + pos);
        f.length = le_get_u16(buf + pos + 4);
        pos += kInputEntryHead;
        // Both limits must hold before the copy: the first protects the payload array, the second
        // keeps the read out of the trailer. A failure here leaves the earlier frames already
        // stored in `out`.
        if (f.length > KNET_INPUT_PAYLOAD_BYTES || end - pos < f.length)
            return -1;
        std::memcpy(f.payload, buf + pos, f.length);
        pos += f.length;
    }
    // Bytes between the last frame and the trailer are ignored, though the checksum covers them.
    return 0;
}

int decode_body(const uint8_t* buf, size_t len, KNetMsg* out)
{
    const uint16_t type = out->type;
    // START and DELAY_SYNC carry no slot; byte 10 is already the low byte of start_tick or the new
    // delay. For them sender_slot keeps the 0 set by knet_proto_decode.
    if (type != KNET_MSG_START && type != KNET_MSG_DELAY_SYNC)
        out->sender_slot = buf[10];
    switch (type) {
    case KNET_MSG_HELLO:
        out->player_count = buf[11];
        out->input_delay = buf[12];
        return 0;
    case KNET_MSG_READY:
    case KNET_MSG_BYE:
        return 0;
    case KNET_MSG_START:
        out->start_tick = le_get_u32(buf + 10);
        return 0;
    case KNET_MSG_INPUT:
        return decode_input(buf, len, out);
    case KNET_MSG_DELAY_SYNC:
        out->new_delay = buf[10];
        out->apply_tick = le_get_u32(buf + 14);
        return 0;
    case KNET_MSG_INPUT_CONFIRM:
        // The epoch lies at the odd offset 11, directly after the slot. Byte 13 is filler that
        // puts the tick at 14.
        out->input_epoch = le_get_u16(buf + 11);
        out->tick = le_get_u32(buf + 14);
        out->digest = le_get_u32(buf + 18);
        return 0;
    case KNET_MSG_STATE_BEGIN:
        out->op = buf[11];
        out->sub_op = buf[12];
        out->xfer_id = le_get_u32(buf + 14);
        out->total_size = le_get_u32(buf + 18);
        out->blob_checksum = le_get_u32(buf + 22);
        return 0;
    case KNET_MSG_STATE_CHUNK:
        out->xfer_id = le_get_u32(buf + 14);
        out->offset = le_get_u32(buf + 18);
        out->chunk_length = le_get_u16(buf + 22);
        // The subtraction cannot wrap, because min_body has already ensured 30 bytes. The upper
        // limit guards out->chunk, and an empty chunk is refused just as the encoder refuses to
        // make one.
        if (out->chunk_length < 1 || out->chunk_length > KNET_CHUNK_BYTES ||
            len - kChunkHeadBytes - KNET_TRAILER_BYTES < out->chunk_length)
            return -1;
        std::memcpy(out->chunk, buf + kChunkHeadBytes, out->chunk_length);
        return 0;
    case KNET_MSG_STATE_ACK:
        out->xfer_id = le_get_u32(buf + 14);
        out->acked_bytes = le_get_u32(buf + 18);
        return 0;
    case KNET_MSG_STATE_PROBE:
    case KNET_MSG_REPLY:
        out->op = buf[11];
        out->sub_op = buf[12];
        // A probe has the same layout but sends 0 in byte 13, so `match` is filled in for replies
        // only.
        if (type == KNET_MSG_REPLY)
            out->match = buf[13];
        out->probe_size = le_get_u32(buf + 14);
        out->probe_digest = le_get_u32(buf + 18);
        return 0;
    case KNET_MSG_SIO_MULTI_XFER:
        out->sio_channel = buf[11];
        out->sio_word = le_get_u32(buf + 12);
        out->sio_half_a = le_get_u16(buf + 16);
        out->sio_half_b = le_get_u16(buf + 18);
        return 0;
    case KNET_MSG_RB_SYNC:
        out->corrected_slot = buf[11];
        out->kind = buf[12];
        out->flags = buf[13];
        out->epoch = le_get_u32(buf + 14);
        out->mismatch_tick = le_get_u32(buf + 18);
        out->load_tick = le_get_u32(buf + 22);
        out->target_tick = le_get_u32(buf + 26);
        return 0;
    case KNET_MSG_RB_SEAL_ROWS:
        out->seat = buf[11];
        out->row_count = le_get_u16(buf + 12);
        out->epoch = le_get_u32(buf + 14);
        out->seal_base_tick = le_get_u32(buf + 18);
        out->target_tick = le_get_u32(buf + 22);
        out->first_row = le_get_u32(buf + 26);
        // The row limit protects out->rows, and the length test makes sure that every announced
        // row arrived. Two rows need 30 + 4 + 14 = 48 bytes; a longer datagram passes and its
        // surplus is ignored.
        if (out->row_count > KNET_MAX_SEAL_ROWS ||
            len < kSealHeadBytes + KNET_TRAILER_BYTES + KNET_SEAL_WIRE_ROW_BYTES * out->row_count)
            return -1;
        for (int i = 0; i < out->row_count; ++i) {
            // Rows are packed at 7 bytes, so row 1 starts at 37. They are read field by field
            // because the in-memory row has an eighth byte, which is set to 0 here.
            const uint8_t* r = buf + kSealHeadBytes + KNET_SEAL_WIRE_ROW_BYTES * size_t(i);
            out->rows[i] = KNetSealStagingRow{le_get_u16(r), le_get_u16(r + 2), r[4], r[5], r[6], 0};
        }
        return 0;
    case KNET_MSG_RB_BASELINE:
        out->epoch = le_get_u32(buf + 12);
        out->load_tick = le_get_u32(buf + 16);
        out->core_digest = le_get_u32(buf + 20);
        out->baseline_flags = le_get_u32(buf + 24);
        out->av_digest = le_get_u32(buf + 28);
        out->ext_digest = le_get_u32(buf + 32);
        return 0;
    case KNET_MSG_RB_POST:
        out->post_flag = buf[11];
        out->epoch = le_get_u32(buf + 12);
        out->tip_tick = le_get_u32(buf + 16);
        out->core_digest = le_get_u32(buf + 20);
        out->av_digest = le_get_u32(buf + 24);
        return 0;
    case KNET_MSG_RB_FRAME_COMMIT:
        // tick and digest share their KNetMsg fields with INPUT_CONFIRM but lie at 12 and 16
        // instead of 14 and 18, so the two cases cannot be merged.
        out->tick = le_get_u32(buf + 12);
        out->digest = le_get_u32(buf + 16);
        return 0;
    case KNET_MSG_RB_RESOLVED:
        out->resolved_tick = le_get_u32(buf + 12);
        return 0;
    // knet_proto_decode turns unknown types away earlier through min_body; this catches a type
    // that was given a minimum there but no case here.
    default:
        return -1;
    }
}

}  // namespace

// XORs each byte in before multiplying, with the product wrapping modulo 2^32. Zero length returns
// the offset basis without reading `data`; the single byte 0x61 gives 0xE40C292C.
uint32_t knet_proto_checksum(const void* data, size_t len)
{
    uint32_t h = kFnvOffsetBasis;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

// Since this forwards to the wire checksum, changing that hash also changes every blob checksum
// computed here.
uint32_t knet_checksum(const void* data, size_t len) { return knet_proto_checksum(data, len); }

// READY and BYE differ only in their type number. Bytes 11 to 13 stay zero and bring the body up
// to the four bytes min_body demands.
static int encode_slot_only(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint16_t type,
                            uint8_t sender_slot)
{
    const Header header{magic, type, session_id};
    return encode_fixed(buf, cap, kReadyBytes, kReadyBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
    });
}

// Byte 13 stays zero. A buffer of 18 or 19 bytes gives -1 even though only 18 are written.
int knet_proto_encode_hello(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                            uint8_t player_count, uint8_t input_delay)
{
    const Header header{magic, KNET_MSG_HELLO, session_id};
    return encode_fixed(buf, cap, kHelloCap, kHelloBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        b[11] = player_count;
        b[12] = input_delay;
    });
}

int knet_proto_encode_ready(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot)
{
    return encode_slot_only(buf, cap, magic, session_id, KNET_MSG_READY, sender_slot);
}

int knet_proto_encode_bye(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot)
{
    return encode_slot_only(buf, cap, magic, session_id, KNET_MSG_BYE, sender_slot);
}

int knet_proto_encode_start(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint32_t start_tick)
{
    const Header header{magic, KNET_MSG_START, session_id};
    return encode_fixed(buf, cap, kStartCap, kStartBytes, header, [&](uint8_t* b) {
        le_put_u32(b + 10, start_tick);
    });
}

int knet_proto_encode_input(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                            uint16_t input_epoch, uint32_t ack_tick, const KNetInputFrame* frames, int frame_count)
{
    // A single frame with 4 payload bytes just fits the minimum buffer: 18 + 6 + 4 + 4 = 32.
    // Larger contents are checked against cap frame by frame below.
    if (!buf || !frames || frame_count < 1 || frame_count > KNET_MAX_INPUT_FRAMES || cap < kInputCap)
        return -1;
    // The buffer isn't zeroed first, so every byte up to the trailer has to be assigned
    // explicitly, filler included.
    put_header(buf, magic, KNET_MSG_INPUT, session_id);
    buf[10] = sender_slot;
    buf[11] = uint8_t(frame_count);
    le_put_u16(buf + 12, input_epoch);
    le_put_u32(buf + 14, ack_tick);
    size_t pos = kInputHeadBytes;
    for (int i = 0; i < frame_count; ++i) {
        const KNetInputFrame& f = frames[i];
        // Counts the trailer with each entry, so seal always has room after the last one. A -1
        // from here leaves a partly written buffer that must not be sent.
        if (f.length > KNET_INPUT_PAYLOAD_BYTES || pos + kInputEntryHead + f.length + KNET_TRAILER_BYTES > cap)
            return -1;
        le_put_u32(buf + pos, f.tick);
        buf[pos + 4] = uint8_t(f.length);
        // The decoder reads bytes 4 and 5 as one 16-bit length, so this high byte has to be 0.
        buf[pos + 5] = 0;
        std::memcpy(buf + pos + kInputEntryHead, f.payload, f.length);
        pos += kInputEntryHead + f.length;
    }
    return seal(buf, pos);
}

// Carries no sender slot: the new delay takes byte 10, and the zeroed bytes 11 to 13 put
// apply_tick at 14.
int knet_proto_encode_delay_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t new_delay,
                                 uint32_t apply_tick)
{
    const Header header{magic, KNET_MSG_DELAY_SYNC, session_id};
    return encode_fixed(buf, cap, kDelaySyncCap, kDelaySyncBytes, header, [&](uint8_t* b) {
        b[10] = new_delay;
        le_put_u32(b + 14, apply_tick);
    });
}

int knet_proto_encode_input_confirm(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                    uint8_t sender_slot, uint16_t input_epoch, uint32_t tick, uint32_t digest)
{
    const Header header{magic, KNET_MSG_INPUT_CONFIRM, session_id};
    return encode_fixed(buf, cap, kConfirmCap, kConfirmBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        le_put_u16(b + 11, input_epoch);
        le_put_u32(b + 14, tick);
        le_put_u32(b + 18, digest);
    });
}

int knet_proto_encode_state_begin(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint8_t op, uint8_t sub_op, uint32_t xfer_id, uint32_t total_size,
                                  uint32_t blob_checksum)
{
    const Header header{magic, KNET_MSG_STATE_BEGIN, session_id};
    return encode_fixed(buf, cap, kStateBeginCap, kStateBeginBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        b[11] = op;
        b[12] = sub_op;
        le_put_u32(b + 14, xfer_id);
        le_put_u32(b + 18, total_size);
        le_put_u32(b + 22, blob_checksum);
    });
}

int knet_proto_encode_state_chunk(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t xfer_id, uint32_t offset, const uint8_t* data, uint32_t chunk_length)
{
    // The full length, at most 26 + 1120 + 4 = 1150 bytes. It is passed as the required capacity
    // while only the 26-byte head is zeroed, since the data overwrites the rest.
    const size_t size = kChunkHeadBytes + chunk_length + KNET_TRAILER_BYTES;
    // The length limits come first, so begin_fixed never compares the buffer with a size built
    // from an oversized chunk_length.
    if (!data || chunk_length == 0 || chunk_length > KNET_CHUNK_BYTES ||
        !begin_fixed(buf, cap, size, kChunkHeadBytes, magic, KNET_MSG_STATE_CHUNK, session_id))
        return -1;
    buf[10] = sender_slot;
    le_put_u32(buf + 14, xfer_id);
    le_put_u32(buf + 18, offset);
    le_put_u16(buf + 22, uint16_t(chunk_length));
    std::memcpy(buf + kChunkHeadBytes, data, chunk_length);
    return seal(buf, kChunkHeadBytes + chunk_length);
}

int knet_proto_encode_state_ack(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                uint32_t xfer_id, uint32_t acked_bytes)
{
    const Header header{magic, KNET_MSG_STATE_ACK, session_id};
    return encode_fixed(buf, cap, kStateAckBytes, kStateAckBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        le_put_u32(b + 14, xfer_id);
        le_put_u32(b + 18, acked_bytes);
    });
}

// Probe and reply share one layout, told apart by the type and by byte 13, which carries the match
// result only in a reply.
static int encode_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint16_t type,
                        uint8_t sender_slot, uint8_t op, uint8_t sub_op, uint8_t match, uint32_t probe_size,
                        uint32_t probe_digest)
{
    const Header header{magic, type, session_id};
    return encode_fixed(buf, cap, kProbeCap, kProbeBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        b[11] = op;
        b[12] = sub_op;
        b[13] = match;
        le_put_u32(b + 14, probe_size);
        le_put_u32(b + 18, probe_digest);
    });
}

int knet_proto_encode_state_probe(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint8_t op, uint8_t sub_op, uint32_t probe_size, uint32_t probe_digest)
{
    return encode_probe(buf, cap, magic, session_id, KNET_MSG_STATE_PROBE, sender_slot, op, sub_op, 0, probe_size,
                        probe_digest);
}

int knet_proto_encode_state_probe_reply(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                        uint8_t sender_slot, uint8_t op, uint8_t sub_op, uint32_t match,
                                        uint32_t probe_size, uint32_t probe_digest)
{
    // Reduced to 0 or 1 before the value narrows to a byte; a plain cast would turn a nonzero
    // match of 256 into 0.
    return encode_probe(buf, cap, magic, session_id, KNET_MSG_REPLY, sender_slot, op, sub_op, match ? 1 : 0,
                        probe_size, probe_digest);
}

// The body has no filler: its ten bytes, 10 to 19, are all assigned, and the checksum follows at
// 20.
int knet_proto_encode_sio_multi_xfer(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                     uint8_t sender_slot, uint8_t sio_channel, uint32_t sio_word,
                                     uint16_t sio_half_a, uint16_t sio_half_b)
{
    const Header header{magic, KNET_MSG_SIO_MULTI_XFER, session_id};
    return encode_fixed(buf, cap, kSioBytes, kSioBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        b[11] = sio_channel;
        le_put_u32(b + 12, sio_word);
        le_put_u16(b + 16, sio_half_a);
        le_put_u16(b + 18, sio_half_b);
    });
}

int knet_proto_encode_rb_sync(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                              uint32_t epoch, uint32_t mismatch_tick, uint32_t load_tick, uint32_t target_tick,
                              uint8_t corrected_slot, uint8_t kind, uint8_t flags)
{
    // The three byte-sized arguments come last in the parameter list but go out at 11 to 13, ahead
    // of the four 32-bit values.
    const Header header{magic, KNET_MSG_RB_SYNC, session_id};
    return encode_fixed(buf, cap, kRbSyncCap, kRbSyncBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        b[11] = corrected_slot;
        b[12] = kind;
        b[13] = flags;
        le_put_u32(b + 14, epoch);
        le_put_u32(b + 18, mismatch_tick);
        le_put_u32(b + 22, load_tick);
        le_put_u32(b + 26, target_tick);
    });
}

int knet_proto_encode_rb_seal_rows(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                   uint8_t sender_slot, uint32_t epoch, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint8_t seat, uint32_t first_row,
                                   const KNetSealStagingRow* rows, int row_count)
{
    if (row_count < 0 || (row_count > 0 && !rows))
        return -1;
    // Surplus rows are dropped without an error, and the datagram announces only the 24 it holds.
    // A caller with 30 rows must send the other 6 in a further call with its own first_row.
    if (row_count > KNET_MAX_SEAL_ROWS)
        row_count = KNET_MAX_SEAL_ROWS;
    const size_t body_end = kSealHeadBytes + KNET_SEAL_WIRE_ROW_BYTES * size_t(row_count);
    // Checks capacity for rows and trailer together, up to 30 + 168 + 4 = 202 bytes. With no rows
    // the datagram is just head and trailer, 34 bytes, which the decoder accepts.
    if (!begin_fixed(buf, cap, body_end + KNET_TRAILER_BYTES, body_end, magic, KNET_MSG_RB_SEAL_ROWS, session_id))
        return -1;
    buf[10] = sender_slot;
    buf[11] = seat;
    // The count fits one byte after the clamp to 24; byte 13 is the high half of the 16-bit count
    // the decoder reads, so it must be 0.
    buf[12] = uint8_t(row_count);
    buf[13] = 0;
    le_put_u32(buf + 14, epoch);
    le_put_u32(buf + 18, seal_base_tick);
    le_put_u32(buf + 22, target_tick);
    le_put_u32(buf + 26, first_row);
    for (int i = 0; i < row_count; ++i) {
        uint8_t* r = buf + kSealHeadBytes + KNET_SEAL_WIRE_ROW_BYTES * size_t(i);
        // Writes the seven bytes in the order the decoder rebuilds them; the row's spare byte is
        // not sent.
        le_put_u16(r, rows[i].buttons);
        le_put_u16(r + 2, rows[i].word2);
        r[4] = rows[i].extra_flag;
        r[5] = rows[i].predicted;
        r[6] = rows[i].valid;
    }
    return seal(buf, body_end);
}

int knet_proto_encode_rb_baseline(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t epoch, uint32_t load_tick, uint32_t core_digest, uint32_t baseline_flags,
                                  uint32_t av_digest, uint32_t ext_digest)
{
    const Header header{magic, KNET_MSG_RB_BASELINE, session_id};
    // Byte 11 is the only filler. The last digest ends at 35, directly before the checksum at 36,
    // so a new field needs a larger kRbBaselineBytes and min_body.
    return encode_fixed(buf, cap, kRbBaselineBytes, kRbBaselineBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        le_put_u32(b + 12, epoch);
        le_put_u32(b + 16, load_tick);
        le_put_u32(b + 20, core_digest);
        le_put_u32(b + 24, baseline_flags);
        le_put_u32(b + 28, av_digest);
        le_put_u32(b + 32, ext_digest);
    });
}

int knet_proto_encode_rb_post(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                              uint32_t epoch, uint32_t tip_tick, uint32_t core_digest, uint32_t av_digest,
                              uint8_t post_flag)
{
    const Header header{magic, KNET_MSG_RB_POST, session_id};
    return encode_fixed(buf, cap, kRbPostBytes, kRbPostBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        // Any nonzero flag is sent as 1, so the receiver sees only 0 or 1 from this encoder.
        b[11] = post_flag ? 1 : 0;
        le_put_u32(b + 12, epoch);
        le_put_u32(b + 16, tip_tick);
        le_put_u32(b + 20, core_digest);
        le_put_u32(b + 24, av_digest);
    });
}

// Unlike INPUT_CONFIRM, this carries no input epoch, only the slot, tick and digest.
int knet_proto_encode_rb_frame_commit(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id,
                                      uint8_t sender_slot, uint32_t tick, uint32_t digest)
{
    const Header header{magic, KNET_MSG_RB_FRAME_COMMIT, session_id};
    return encode_fixed(buf, cap, kRbCommitBytes, kRbCommitBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        le_put_u32(b + 12, tick);
        le_put_u32(b + 16, digest);
    });
}

int knet_proto_encode_rb_resolved(uint8_t* buf, size_t cap, uint32_t magic, uint32_t session_id, uint8_t sender_slot,
                                  uint32_t resolved_tick)
{
    const Header header{magic, KNET_MSG_RB_RESOLVED, session_id};
    // The shortest of the RB_ messages: slot, a zero byte and the tick at 12, with the checksum at
    // 16.
    return encode_fixed(buf, cap, kRbResolvedBytes, kRbResolvedBytes, header, [&](uint8_t* b) {
        b[10] = sender_slot;
        le_put_u32(b + 12, resolved_tick);
    });
}

int knet_proto_decode(const uint8_t* buf, size_t len, uint32_t expected_magic, KNetMsg* out)
{
    // Ensures 14 bytes, so the header reads and the subtraction of the trailer size below stay in
    // range. On this failure `out` is left untouched.
    if (!buf || !out || len < KNET_HEADER_BYTES + KNET_TRAILER_BYTES)
        return -1;
    // Clears fields left from an earlier datagram. Later failures can still leave `out` partly
    // filled, so it is meaningful only after a return of 0.
    std::memset(out, 0, sizeof *out);
    if (le_get_u32(buf) != expected_magic)
        return -1;
    out->type = le_get_u16(buf + 4);
    out->session_id = le_get_u32(buf + 6);
    // The trailer is located from the end, so len must be the exact number of bytes received, not
    // the buffer's capacity. Checking before decode_body means that damaged counts and lengths are
    // normally refused before they are used.
    if (knet_proto_checksum(buf, len - KNET_TRAILER_BYTES) != le_get_u32(buf + len - KNET_TRAILER_BYTES))
        return -1;
    const size_t need = min_body(out->type);
    // Tests a minimum, not an exact size: a HELLO with a longer body still decodes if its checksum
    // matches, and the extra bytes are ignored.
    if (need == 0 || len - KNET_HEADER_BYTES - KNET_TRAILER_BYTES < need)
        return -1;
    return decode_body(buf, len, out);
}
