// State blobs from the host to a guest: chunking, size limits, a corrupt blob, the window's
// adaptation on an external path, repeated STATE_BEGIN, and probes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_io.h"
#include "tests/netplay/knet_test_peers.h"

namespace {

using knet_test::Datagram;
using knet_test::FakeClock;
using knet_test::MemLink;
using knet_test::Peer;

// A host at seat 0 and a guest at seat 1, joined in memory and already past the handshake. The
// sessions and the link keep pointers into this object, so it has to stay where it was built.
struct Pair {
    FakeClock clock;
    Peer host, guest;
    MemLink link;

    Pair()
    {
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        // The order given here fixes the link's indexes: 0 is the host and 1 the guest, which is
        // what inject's first argument and the hook's `from` mean below. The sessions must exist
        // by now, because attach writes into their transports.
        link.attach({&host, &guest});
        // Gives up after 400 rounds without reporting it, so a failed handshake shows up in the
        // test that uses the pair.
        for (int r = 0; r < 400 && !(knet_session_is_running(host.session) && knet_session_is_running(guest.session)); ++r)
            knet_test::pump_all(clock, {&host, &guest}, 1);
    }
    // Pumps until the guest holds a verified blob or the budget runs out.
    bool transfer(int rounds)
    {
        // Each round moves the fake clock 1 ms, so the budget is also the time in which resends
        // can fall due.
        for (int r = 0; r < rounds; ++r) {
            knet_test::pump_all(clock, {&host, &guest}, 1);
            // Asking does not use the blob up: callers ask again for its contents and release it
            // with knet_session_state_finish.
            if (knet_session_state_take_ready(guest.session, nullptr, nullptr, nullptr, nullptr))
                return true;
        }
        return false;
    }
    // Counts from sent_log, which is filled before the hook runs, so resent and dropped chunks
    // count too. Clear the log first to count a single transfer.
    int chunks_sent() const
    {
        int n = 0;
        for (const Datagram& d : link.sent_log)
            n += knet_test::datagram_type(d) == KNET_MSG_STATE_CHUNK;
        return n;
    }
};

std::vector<uint8_t> blob_of(size_t size)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 2654435761u >> 13);
    return b;
}

TEST(KnetState, BlobsArriveWholeAndChunkedAt1120Bytes)
{
    struct Case {
        size_t size;
        int chunks;  // -1: not counted
    };
    // 1120 bytes just fill one chunk, 1121 need a second one for the last byte, and the largest
    // permitted size must still be accepted.
    for (Case c : {Case{1120, 1}, Case{1121, 2}, Case{KNET_STATE_MAX_BYTES, -1}}) {
        Pair pair;
        ASSERT_TRUE(knet_session_is_running(pair.guest.session));
        const std::vector<uint8_t> blob = blob_of(c.size);
        pair.link.sent_log.clear();
        ASSERT_EQ(knet_session_state_begin(pair.host.session, 2, 7, blob.data(), uint32_t(blob.size())), 0);
        EXPECT_EQ(knet_session_try_admit(pair.host.session, 0), 0);  // busy
        ASSERT_TRUE(pair.transfer(20000)) << c.size;
        uint8_t op = 0, sub = 0;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // `data` points at the blob the guest's session holds, so it is compared before the guest
        // calls finish.
        ASSERT_EQ(knet_session_state_take_ready(pair.guest.session, &op, &sub, &data, &size), 1);
        EXPECT_EQ(op, 2);
        EXPECT_EQ(sub, 7);
        ASSERT_EQ(size, c.size);
        EXPECT_TRUE(std::equal(blob.begin(), blob.end(), data));
        if (c.chunks > 0) {
            EXPECT_EQ(pair.chunks_sent(), c.chunks) << c.size;
        }
        // The extra rounds let the guest's final acknowledgement reach the host, whose own
        // take_ready then reports that the send is complete. Each side stays busy until it calls
        // finish itself.
        knet_test::pump_all(pair.clock, {&pair.host, &pair.guest}, 5);
        EXPECT_EQ(knet_session_state_take_ready(pair.host.session, nullptr, nullptr, nullptr, nullptr), 1);
        knet_session_state_finish(pair.guest.session, 0);
        knet_session_state_finish(pair.host.session, 0);
        EXPECT_EQ(knet_session_state_busy(pair.host.session), 0);
        EXPECT_EQ(knet_session_state_busy(pair.guest.session), 0);
    }
}

TEST(KnetState, BlobsAbove8MiBAreRefusedBySenderAndReceiver)
{
    Pair pair;
    std::vector<uint8_t> blob(KNET_STATE_MAX_BYTES + 1);
    EXPECT_EQ(knet_session_state_begin(pair.host.session, 0, 0, blob.data(), uint32_t(blob.size())), -1);
    EXPECT_EQ(knet_session_state_begin(pair.guest.session, 0, 0, blob.data(), 16), -1);  // only the host sends
    EXPECT_EQ(knet_session_state_begin(pair.host.session, 5, 0, blob.data(), 16), -1);   // op 0..4
    uint8_t buf[KNET_MAX_DATAGRAM];
    // Encoding the message by hand gets round the sender's own size check, so the receiver's check
    // is what is tested. The encoder fills buf while the arguments are evaluated, before inject
    // copies it.
    pair.link.inject(1, buf, knet_proto_encode_state_begin(buf, sizeof buf, KNET_MAGIC, 1, 0, 0, 0, 1,
                                                           KNET_STATE_MAX_BYTES + 1, 0));
    knet_session_pump(pair.guest.session);
    EXPECT_EQ(knet_session_state_busy(pair.guest.session), 0);
}

TEST(KnetState, ACorruptBlobNeverCompletes)
{
    Pair pair;
    const std::vector<uint8_t> blob = blob_of(5000);
    // Every copy of the third chunk arrives with one byte changed and a fresh datagram checksum.
    pair.link.hook = [](int, Datagram& d) {
        // The type is tested first, so the offset at byte 18 is read from chunks alone. 5000 bytes
        // split at 0, 1120, 2240, 3360 and 4480, which makes 2240 the third chunk.
        if (knet_test::datagram_type(d) == KNET_MSG_STATE_CHUNK && platform::le_get_u32(d.data() + 18) == 2240) {
            d[26] ^= 0x5A;
            // The last four bytes are the checksum of everything before them. With it recomputed,
            // the datagram passes as intact and the damage is left for the check over the whole
            // blob to find.
            platform::le_put_u32(d.data() + d.size() - 4, knet_proto_checksum(d.data(), d.size() - 4));
        }
        return true;
    };
    ASSERT_EQ(knet_session_state_begin(pair.host.session, 1, 0, blob.data(), uint32_t(blob.size())), 0);
    EXPECT_FALSE(pair.transfer(2000));
    KNetSessionStats st{};
    knet_session_get_stats(pair.host.session, &st);
    // The sender never hears the whole size acknowledged, and the guest holds no blob.
    EXPECT_LT(st.xfer_progress, 5000u);
    // The failed blob does not release the host: its transfer is still open after 2000 rounds.
    EXPECT_EQ(knet_session_state_busy(pair.host.session), 1);
    EXPECT_EQ(knet_session_state_take_ready(pair.guest.session, nullptr, nullptr, nullptr, nullptr), 0);
}

// The guest's acknowledgement of the whole blob is lost: the sender goes back to its last
// acknowledged chunk, and the guest acknowledges the blob again, whether it still holds it or has
// already taken it, so the sender finishes.
TEST(KnetState, ALostAcknowledgementOfTheWholeBlobIsSentAgain)
{
    constexpr uint32_t kSize = 50000;
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the guest took the blob" : "the guest still holds the blob");
        Pair pair;
        int dropped = 0;
        pair.link.hook = [&](int from, Datagram& d) {
            KNetMsg m{};
            // Lets everything through except the guest's first acknowledgement of all 50000 bytes.
            // Decoding comes before the field tests, so `m` is not consulted for a datagram that
            // failed to decode.
            if (from != 1 || knet_proto_decode(d.data(), d.size(), KNET_MAGIC, &m) != 0 ||
                m.type != KNET_MSG_STATE_ACK || m.acked_bytes != kSize || dropped != 0)
                return true;
            ++dropped;
            return false;
        };
        const std::vector<uint8_t> blob = blob_of(kSize);
        ASSERT_EQ(knet_session_state_begin(pair.host.session, 1, 0, blob.data(), kSize), 0);
        // This succeeds despite the loss, since it asks the guest, which has the blob; the host
        // still waits for the acknowledgement.
        ASSERT_TRUE(pair.transfer(20000));
        EXPECT_EQ(1, dropped);
        // Finishing here means the guest has let go of the blob before the host resends, so it has
        // to acknowledge a transfer it no longer holds.
        if (taken)
            knet_session_state_finish(pair.guest.session, 0);
        bool finished = false;
        for (int r = 0; r < 20000 && !finished; ++r) {
            knet_test::pump_all(pair.clock, {&pair.host, &pair.guest}, 1);
            finished = knet_session_state_take_ready(pair.host.session, nullptr, nullptr, nullptr, nullptr) != 0;
        }
        EXPECT_TRUE(finished);
    }
}

TEST(KnetState, ChunksOutsideTheBlobAndRepeatedBeginsChangeNothing)
{
    Pair pair;
    uint8_t buf[KNET_MAX_DATAGRAM];
    const uint8_t bytes[16] = {1};
    const uint32_t id = 77;
    // Announces ten bytes with their true checksum, so the valid chunk sent later can complete the
    // blob.
    pair.link.inject(1, buf, knet_proto_encode_state_begin(buf, sizeof buf, KNET_MAGIC, 1, 0, 3, 0, id, 10,
                                                           knet_proto_checksum(bytes, 10)));
    knet_session_pump(pair.guest.session);
    ASSERT_EQ(knet_session_state_busy(pair.guest.session), 1);
    pair.link.sent_log.clear();
    // Offset 4 plus 7 bytes ends at 11, one past the announced size of 10.
    pair.link.inject(1, buf, knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 0, id, 4, bytes, 7));
    knet_session_pump(pair.guest.session);
    for (const Datagram& d : pair.link.sent_log)
        EXPECT_NE(knet_test::datagram_type(d), KNET_MSG_STATE_ACK);  // ignored, not acknowledged
    // A chunk claiming to come from a guest seat is not the host's.
    pair.link.inject(1, buf, knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 1, id, 0, bytes, 10));
    knet_session_pump(pair.guest.session);
    EXPECT_EQ(knet_session_state_take_ready(pair.guest.session, nullptr, nullptr, nullptr, nullptr), 0);
    // The same ten bytes from seat 0 complete the blob at once, which shows that the two refused
    // chunks left the transfer usable.
    pair.link.inject(1, buf, knet_proto_encode_state_chunk(buf, sizeof buf, KNET_MAGIC, 1, 0, id, 0, bytes, 10));
    knet_session_pump(pair.guest.session);
    ASSERT_EQ(knet_session_state_take_ready(pair.guest.session, nullptr, nullptr, nullptr, nullptr), 1);
    knet_session_state_finish(pair.guest.session, 0);

    pair.link.sent_log.clear();
    // Repeats the id of a transfer already finished. The guest must not open it again, but answer
    // that all 10 bytes are acknowledged, so that a sender that missed the first answer can stop.
    pair.link.inject(1, buf, knet_proto_encode_state_begin(buf, sizeof buf, KNET_MAGIC, 1, 0, 3, 0, id, 10, 0));
    knet_session_pump(pair.guest.session);
    EXPECT_EQ(knet_session_state_busy(pair.guest.session), 0);
    bool full_ack = false;
    for (const Datagram& d : pair.link.sent_log) {
        KNetMsg m{};
        // Each acknowledgement overwrites the flag, so the last one in the log decides.
        if (knet_proto_decode(d.data(), d.size(), KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_STATE_ACK)
            full_ack = m.acked_bytes == 10 && m.xfer_id == id;
    }
    EXPECT_TRUE(full_ack);
}

TEST(KnetState, TheWindowBacksOffOnTimeoutsAndGrowsOnProgress)
{
    Pair pair;
    bool deliver = false;
    pair.link.hook = [&](int, Datagram& d) {
        // While `deliver` is false just the chunks are lost; the begin and the acknowledgements
        // still pass. The hook captures the flag by reference, so setting it later opens the path
        // in mid-transfer.
        return deliver || knet_test::datagram_type(d) != KNET_MSG_STATE_CHUNK;
    };
    const std::vector<uint8_t> blob = blob_of(2u * 1024 * 1024);
    ASSERT_EQ(knet_session_state_begin(pair.host.session, 0, 0, blob.data(), uint32_t(blob.size())), 0);
    // A reference to the session's live transfer state, so every check below reads the value of
    // that moment, including those of the second transfer.
    const KNetStateTransfer& x = pair.host.session->xfer;
    EXPECT_EQ(x.window, 32u * 1024);  // nothing learnt yet: the floor
    EXPECT_EQ(x.chunks_per_pump, 16u);
    EXPECT_EQ(x.rto_ms, 80u);
    // A second without any chunk arriving cuts the window and the chunks per pump to a quarter, 32
    // to 8 KiB and 16 to 4, and raises the resend timeout from 80 to 180 ms.
    knet_test::pump_all(pair.clock, {&pair.host, &pair.guest}, 1000);
    EXPECT_EQ(x.window, 8u * 1024);
    EXPECT_EQ(x.chunks_per_pump, 4u);
    EXPECT_EQ(x.rto_ms, 180u);
    deliver = true;
    ASSERT_TRUE(pair.transfer(20000));
    EXPECT_EQ(x.window, 256u * 1024);
    EXPECT_EQ(x.chunks_per_pump, 64u);
    EXPECT_EQ(x.rto_ms, 40u);
    knet_test::pump_all(pair.clock, {&pair.host, &pair.guest}, 5);
    knet_session_state_finish(pair.host.session, 0);
    knet_session_state_finish(pair.guest.session, 0);
    // Checked before any pump, so the large window can only come from what the session kept, not
    // from progress of this 4096-byte blob.
    ASSERT_EQ(knet_session_state_begin(pair.host.session, 0, 0, blob.data(), 4096), 0);
    EXPECT_EQ(x.window, 256u * 1024);  // learnt from the first transfer
    EXPECT_EQ(x.chunks_per_pump, 64u);
}

TEST(KnetState, ProbesAskAndAnswer)
{
    Pair pair;
    ASSERT_EQ(knet_session_state_probe(pair.host.session, 2, 1, 0, 0xABCD), 0);
    EXPECT_EQ(knet_session_state_probe(pair.host.session, 2, 1, 0, 0xABCD), -1);  // still waiting
    // Pumping the guest alone is enough, because the probe was already put on the link by the call
    // that asked it.
    knet_test::pump_all(pair.clock, {&pair.guest}, 1);
    uint8_t op = 0, sub = 0;
    // Starts at 1 so that the 0 expected below shows the call wrote it.
    uint32_t size = 1, digest = 0;
    ASSERT_EQ(knet_session_state_probe_pending(pair.guest.session, &op, &sub, &size, &digest), 1);
    EXPECT_EQ(op, 2);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(digest, 0xABCDu);
    EXPECT_EQ(knet_session_state_probe_reply(pair.guest.session, 1), 0);
    EXPECT_EQ(knet_session_state_probe_pending(pair.guest.session, nullptr, nullptr, nullptr, nullptr), 0);
    knet_test::pump_all(pair.clock, {&pair.host}, 1);
    int match = 0;
    ASSERT_EQ(knet_session_state_probe_take_reply(pair.host.session, &match), 1);
    EXPECT_EQ(match, 1);
    // Op 2 with size 0 stays open on the guest, so the same probe asked again gets the stored answer.
    knet_session_state_probe_finish(pair.host.session);
    ASSERT_EQ(knet_session_state_probe(pair.host.session, 2, 1, 0, 0xABCD), 0);
    // The guest is pumped before the host, so its stored answer can reach the host within the same
    // round.
    knet_test::pump_all(pair.clock, {&pair.guest, &pair.host}, 2);
    ASSERT_EQ(knet_session_state_probe_take_reply(pair.host.session, &match), 1);
    EXPECT_EQ(match, 1);
    // Nothing is pending on the guest, so the repeated probe was answered without a second call to
    // reply.
    EXPECT_EQ(knet_session_state_probe_pending(pair.guest.session, nullptr, nullptr, nullptr, nullptr), 0);
    knet_session_state_probe_finish(pair.host.session);
    EXPECT_EQ(knet_session_state_busy(pair.host.session), 0);
}

}  // namespace
