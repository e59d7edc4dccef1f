// The wire codec: exact bytes, the checksum, and every rule by which the decoder refuses a datagram.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netplay/knet/knet_proto.h"
#include "platform/byte_io.h"

namespace {

constexpr uint32_t kSession = 1;

// Writes a fresh checksum over everything before the last four bytes.
void reseal(std::vector<uint8_t>& d)
{
    // Tests that edit a datagram reseal it, since otherwise it would be refused for its checksum
    // and the rule under test would not be reached. At least four bytes are needed, or the
    // subtraction wraps.
    platform::le_put_u32(d.data() + d.size() - 4, knet_proto_checksum(d.data(), d.size() - 4));
}

// len is an encoder's result and must not be the -1 of a refusal, which would put the end before
// the start.
std::vector<uint8_t> encoded(int len, const uint8_t* buf) { return std::vector<uint8_t>(buf, buf + len); }

bool decodes(const std::vector<uint8_t>& d, KNetMsg* out = nullptr)
{
    static KNetMsg scratch;
    return knet_proto_decode(d.data(), d.size(), KNET_MAGIC, out ? out : &scratch) == 0;
}

TEST(KnetProto, HelloHasTheExactBytesAndChecksumOfAbcIsKnown)
{
    uint8_t buf[64];
    ASSERT_EQ(knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, kSession, 1, 2, 3), 18);
    // Multi-byte fields are little-endian: four bytes of magic, two of type, four of session, then
    // the arguments 1, 2 and 3 and a zero byte. These 14 bytes and the four of the checksum make
    // up the 18.
    const uint8_t head[14] = {0x54, 0x45, 0x4E, 0x4B, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(buf, head, sizeof head), 0);
    EXPECT_EQ(platform::le_get_u32(buf + 14), knet_proto_checksum(head, sizeof head));
    // Fixed results pin the algorithm itself; a round trip would also pass with any other checksum
    // that both sides shared. A null pointer is fine for a length of zero.
    EXPECT_EQ(knet_proto_checksum("abc", 3), 0x1A47E90Bu);
    EXPECT_EQ(knet_proto_checksum(nullptr, 0), 0x811C9DC5u);
    EXPECT_EQ(knet_checksum("abc", 3), 0x1A47E90Bu);
}

TEST(KnetProto, ShortDatagramsAreRejectedEvenWithACorrectChecksum)
{
    // The ten header bytes and the four of the checksum need 14 together. Even at length 10 the
    // checksum takes bytes 6 to 9 and leaves the magic intact, so neither of them explains the
    // refusal.
    for (size_t len = 10; len <= 13; ++len) {
        std::vector<uint8_t> d(len, 0);
        platform::le_put_u32(d.data(), KNET_MAGIC);
        reseal(d);
        EXPECT_FALSE(decodes(d)) << len;
    }
}

TEST(KnetProto, WrongMagicIsRejectedBeforeTheChecksumIsLookedAt)
{
    uint8_t buf[64];
    std::vector<uint8_t> d = encoded(knet_proto_encode_hello(buf, sizeof buf, 0x12345678, kSession, 1, 2, 3), buf);
    // Starts zeroed so that m.type shows how far the decoder got.
    KNetMsg m{};
    EXPECT_FALSE(decodes(d, &m));
    EXPECT_EQ(m.type, 0);  // the header was never read
    d[13] ^= 1;            // a bad checksum under the right magic is read that far
    platform::le_put_u32(d.data(), KNET_MAGIC);
    EXPECT_FALSE(decodes(d, &m));
    // The type is filled in before the checksum is judged, so a message is not to be used after a
    // failed decode.
    EXPECT_EQ(m.type, KNET_MSG_HELLO);
}

TEST(KnetProto, TypesThatDoNotExistAreRejected)
{
    for (uint16_t type : {0, 14, 15, 16, 17, 18, 19, 26, 0xFFFF}) {
        // 60 bytes is more than the fixed-size messages encoded in these tests need, so a short
        // body is not the cause.
        std::vector<uint8_t> d(60, 0);
        platform::le_put_u32(d.data(), KNET_MAGIC);
        platform::le_put_u16(d.data() + 4, type);
        reseal(d);
        EXPECT_FALSE(decodes(d)) << type;
    }
}

TEST(KnetProto, EveryTypeNeedsItsWholeBody)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    // Each datagram decodes whole; cut by one body byte and resealed it is refused.
    auto check = [&](int len) {
        std::vector<uint8_t> d = encoded(len, buf);
        EXPECT_TRUE(decodes(d));
        // Five bytes go, the old checksum and one of the body, and four zeros make room for the
        // new checksum: a hello shrinks from 18 to 17.
        std::vector<uint8_t> cut(d.begin(), d.end() - 5);
        cut.insert(cut.end(), 4, 0);
        reseal(cut);
        EXPECT_FALSE(decodes(cut)) << "type " << int(d[4]);
    };
    check(knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3));
    check(knet_proto_encode_delay_sync(buf, sizeof buf, KNET_MAGIC, 1, 4, 9));
    check(knet_proto_encode_input_confirm(buf, sizeof buf, KNET_MAGIC, 1, 1, 0, 5, 6));
    check(knet_proto_encode_state_begin(buf, sizeof buf, KNET_MAGIC, 1, 0, 1, 2, 3, 4, 5));
    check(knet_proto_encode_state_ack(buf, sizeof buf, KNET_MAGIC, 1, 1, 3, 4));
    check(knet_proto_encode_state_probe(buf, sizeof buf, KNET_MAGIC, 1, 0, 1, 2, 3, 4));
    check(knet_proto_encode_sio_multi_xfer(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 4, 5));
    check(knet_proto_encode_rb_sync(buf, sizeof buf, KNET_MAGIC, 1, 1, 1, 2, 3, 4, 5, 6, 7));
    check(knet_proto_encode_rb_baseline(buf, sizeof buf, KNET_MAGIC, 1, 1, 1, 2, 3, 4, 5, 6));
    check(knet_proto_encode_rb_post(buf, sizeof buf, KNET_MAGIC, 1, 1, 1, 2, 3, 4, 1));
    check(knet_proto_encode_rb_frame_commit(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3));
    check(knet_proto_encode_rb_resolved(buf, sizeof buf, KNET_MAGIC, 1, 1, 2));
}

TEST(KnetProto, InputFrameCountsAndLengthsAreJudgedWhole)
{
    uint8_t buf[KNET_MAX_DATAGRAM];
    KNetInputFrame frames[3] = {};
    // The lengths 0, 2 and 4 differ so that a decoder with a fixed step between frames would go
    // wrong. Each frame takes 6 bytes for tick and length plus its payload; with 18 bytes in front
    // and 4 of checksum the total is 46.
    for (int i = 0; i < 3; ++i) {
        frames[i].tick = 100 + uint32_t(i);
        frames[i].length = uint16_t(i * 2);
        frames[i].payload[0] = uint8_t(0xA0 + i);
    }
    int len = knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 7, 99, frames, 3);
    ASSERT_EQ(len, 22 + 3 * 6 + 0 + 2 + 4);
    KNetMsg m{};
    std::vector<uint8_t> d = encoded(len, buf);
    ASSERT_TRUE(decodes(d, &m));
    EXPECT_EQ(m.frame_count, 3);
    EXPECT_EQ(m.input_epoch, 7);
    EXPECT_EQ(m.ack_tick, 99u);
    EXPECT_EQ(m.frames[0].length, 0);  // a frame with no payload is fine
    EXPECT_EQ(m.frames[2].tick, 102u);
    EXPECT_EQ(m.frames[2].payload[0], 0xA2);

    // Three frames announced, two present.
    int two = knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 7, 99, frames, 2);
    std::vector<uint8_t> short_one = encoded(two, buf);
    // Byte 11 is the frame count. After the second frame only the checksum is left, too little for
    // a third frame's 6 bytes.
    short_one[11] = 3;
    reseal(short_one);
    EXPECT_FALSE(decodes(short_one));

    // A frame of 33 bytes, and frame counts 0 and 22.
    std::vector<uint8_t> longer = encoded(len, buf);
    len = knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 7, 99, frames, 1);
    std::vector<uint8_t> one = encoded(len, buf);
    // All 33 payload bytes are really inserted, and the length field, four bytes into the frame at
    // offset 18, is set to match. The refusal is therefore about the size, not about missing data.
    one.insert(one.end() - 4, 33, 0);
    one[18 + 4] = 33;
    reseal(one);
    EXPECT_FALSE(decodes(one));
    for (uint8_t count : {0, 22}) {
        // len is now the 28 bytes of the one-frame datagram encoded above, which buf still holds.
        std::vector<uint8_t> c = encoded(len, buf);
        c[11] = count;
        reseal(c);
        EXPECT_FALSE(decodes(c)) << int(count);
    }
    frames[0].length = 33;
    EXPECT_EQ(knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 7, 99, frames, 1), -1);
    EXPECT_EQ(knet_proto_encode_input(buf, sizeof buf, KNET_MAGIC, 1, 1, 7, 99, frames, 0), -1);
    EXPECT_EQ(knet_proto_encode_input(buf, 31, KNET_MAGIC, 1, 1, 7, 99, frames, 1), -1);
}

TEST(KnetProto, StateChunkAndSealRowBounds)
{
    // One byte longer than a chunk may be, so that the refused length 1121 still lies inside the
    // array.
    static uint8_t blob[KNET_CHUNK_BYTES + 1];
    uint8_t buf[KNET_MAX_DATAGRAM + 64];
    EXPECT_EQ(knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 0, 1, 0, blob, 0), -1);
    EXPECT_EQ(knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 0, 1, 0, blob, 1121), -1);
    int len = knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 0, 1, 0, blob, 1120);
    // 1120 bytes of data plus 30 of fields and checksum.
    ASSERT_EQ(len, 1150);
    std::vector<uint8_t> full = encoded(len, buf);
    EXPECT_TRUE(decodes(full));
    for (uint16_t bad : {0, 1121}) {
        std::vector<uint8_t> d = full;
        platform::le_put_u16(d.data() + 22, bad);
        reseal(d);
        EXPECT_FALSE(decodes(d)) << bad;
    }

    KNetSealStagingRow rows[30] = {};
    for (int i = 0; i < 30; ++i)
        rows[i] = KNetSealStagingRow{uint16_t(i), uint16_t(i * 2), 1, 0, 1, 0};
    // Thirty rows are not an error: the encoder sends the first 24 and leaves out the rest, which
    // a caller would have to send separately. At 7 bytes a row on top of 34 the length is 34 + 24
    // * 7 = 202.
    len = knet_proto_encode_rb_seal_rows(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 4, 5, 6, rows, 30);
    ASSERT_EQ(len, 202);  // capped at 24 rows
    std::vector<uint8_t> sealed = encoded(len, buf);
    KNetMsg m{};
    ASSERT_TRUE(decodes(sealed, &m));
    EXPECT_EQ(m.row_count, 24);
    EXPECT_EQ(m.rows[23].word2, 46);
    std::vector<uint8_t> cut(sealed.begin(), sealed.end() - 5);
    cut.insert(cut.end(), 4, 0);
    reseal(cut);
    EXPECT_FALSE(decodes(cut));  // 201 bytes
    std::vector<uint8_t> many = sealed;
    // Byte 12 is the row count; 25 is over the cap and also more than the datagram holds.
    many[12] = 25;
    reseal(many);
    EXPECT_FALSE(decodes(many));
    // A message without rows is legal and takes the bare 34 bytes, while a null array is refused
    // once a row is announced.
    EXPECT_EQ(knet_proto_encode_rb_seal_rows(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 4, 5, 6, rows, 0), 34);
    EXPECT_EQ(knet_proto_encode_rb_seal_rows(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 4, 5, 6, nullptr, 1), -1);
}

TEST(KnetProto, FixedEncodersRefuseBuffersBelowTheirMinimum)
{
    uint8_t buf[64];
    const uint8_t data[1] = {0};
    struct Case {
        const char* name;
        // The least capacity an encoder accepts, which can exceed what it writes: hello asks for
        // 20 and writes 18.
        size_t min_cap;
        // The lambdas capture nothing and so convert to one plain function type; the data pointer
        // is there for the chunk encoder.
        int (*encode)(uint8_t*, size_t, const uint8_t*);
    };
    const Case cases[] = {
        {"hello", 20, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_hello(b, c, KNET_MAGIC, 1, 0, 2, 0); }},
        {"ready", 18, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_ready(b, c, KNET_MAGIC, 1, 0); }},
        {"start", 20, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_start(b, c, KNET_MAGIC, 1, 0); }},
        {"delay_sync", 24, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_delay_sync(b, c, KNET_MAGIC, 1, 3, 4); }},
        {"confirm", 28, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_input_confirm(b, c, KNET_MAGIC, 1, 0, 0, 1, 2); }},
        {"begin", 32, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_state_begin(b, c, KNET_MAGIC, 1, 0, 0, 0, 1, 1, 1); }},
        {"chunk", 31, [](uint8_t* b, size_t c, const uint8_t* d) { return knet_proto_encode_state_chunk(b, c, KNET_MAGIC, 1, 0, 1, 0, d, 1); }},
        {"ack", 26, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_state_ack(b, c, KNET_MAGIC, 1, 0, 1, 1); }},
        {"probe", 28, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_state_probe(b, c, KNET_MAGIC, 1, 0, 0, 0, 1, 1); }},
        {"reply", 28, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_state_probe_reply(b, c, KNET_MAGIC, 1, 0, 0, 0, 7, 1, 1); }},
        {"sio", 24, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_sio_multi_xfer(b, c, KNET_MAGIC, 1, 0, 0, 0, 0, 0); }},
        {"rb_sync", 36, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_rb_sync(b, c, KNET_MAGIC, 1, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"rb_baseline", 40, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_rb_baseline(b, c, KNET_MAGIC, 1, 0, 0, 0, 0, 0, 0, 0); }},
        {"rb_post", 32, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_rb_post(b, c, KNET_MAGIC, 1, 0, 0, 0, 0, 0, 0); }},
        {"rb_commit", 24, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_rb_frame_commit(b, c, KNET_MAGIC, 1, 0, 0, 0); }},
        {"rb_resolved", 20, [](uint8_t* b, size_t c, const uint8_t*) { return knet_proto_encode_rb_resolved(b, c, KNET_MAGIC, 1, 0, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encode(buf, c.min_cap - 1, data), -1) << c.name;
        int len = c.encode(buf, c.min_cap, data);
        // Must stop here on failure, because encoded would otherwise build a vector from a
        // negative length.
        ASSERT_GT(len, 0) << c.name;
        EXPECT_TRUE(decodes(encoded(len, buf))) << c.name;
    }
}

TEST(KnetProto, FieldsSurviveTheRoundTrip)
{
    uint8_t buf[64];
    KNetMsg m{};
    ASSERT_TRUE(decodes(encoded(knet_proto_encode_rb_baseline(buf, sizeof buf, KNET_MAGIC, 9, 1, 11, 12, 13, 14, 15, 16), buf), &m));
    EXPECT_EQ(m.session_id, 9u);
    EXPECT_EQ(platform::le_get_u32(buf + 12), 11u);  // the baseline's fields start at offset 12
    EXPECT_EQ(m.ext_digest, 16u);
    ASSERT_TRUE(decodes(encoded(knet_proto_encode_state_probe_reply(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 42, 5, 6), buf), &m));
    EXPECT_EQ(m.match, 1);  // any non-zero match goes out as 1
    EXPECT_EQ(m.probe_digest, 6u);
    ASSERT_TRUE(decodes(encoded(knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 77), buf), &m));
    EXPECT_EQ(m.start_tick, 77u);
    // m is not cleared between decodes, so a value left over from an earlier message could show up
    // here if the decoder did not set the field.
    EXPECT_EQ(m.sender_slot, 0);  // START carries no sender
    ASSERT_TRUE(decodes(encoded(knet_proto_encode_rb_post(buf, sizeof buf, KNET_MAGIC, 1, 1, 2, 3, 4, 5, 9), buf), &m));
    // Sent as 9: like match, a non-zero flag arrives as 1.
    EXPECT_EQ(m.post_flag, 1);
    EXPECT_EQ(m.av_digest, 5u);
}

}  // namespace
