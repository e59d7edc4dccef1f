// The rollback relay: queue depths and their overflow rules, seal-row conversion, the peer filter.
#include <gtest/gtest.h>

#include "tests/netplay/knet_test_peers.h"

namespace {

using knet_test::FakeClock;
using knet_test::MemLink;
using knet_test::Peer;

// The tests join a host and a guest over an in-memory link, send from the host, pump the guest so
// that it takes in the datagrams, then read them out with the matching take or poll call. Relay
// only creates and attaches the two peers. A test that expects a send to succeed has to call
// start() first, because a session that is not running refuses relay sends.
struct Relay {
    FakeClock clock;
    Peer host, guest;
    MemLink link;

    Relay()
    {
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        link.attach({&host, &guest});
    }
    void start()
    {
        // The loop ends as soon as both sides run and gives up quietly after 400 rounds, so a host
        // that never got running shows up later as a send returning -1.
        for (int r = 0; r < 400 && !(knet_session_is_running(host.session) && knet_session_is_running(guest.session)); ++r)
            knet_test::pump_all(clock, {&host, &guest}, 1);
    }
};

TEST(KnetRelay, SendsNeedARunningSession)
{
    Relay r;
    const KNetSealedRow row{};
    EXPECT_EQ(knet_session_send_rb_frame_commit(r.host.session, 1, 2), -1);
    EXPECT_EQ(knet_session_send_rb_sync(r.host.session, 1, 2, 3, 4, 5, 6, 7), -1);
    EXPECT_EQ(knet_session_send_rb_seal_rows(r.host.session, 1, 2, 3, 4, 5, &row, 1), -1);
    EXPECT_EQ(knet_session_send_rb_baseline(r.host.session, 1, 2, 3, 4, 5, 6), -1);
    EXPECT_EQ(knet_session_send_rb_post(r.host.session, 1, 2, 3, 4, 1), -1);
    EXPECT_EQ(knet_session_send_rb_resolved(r.host.session, 1), -1);
    r.start();
    EXPECT_EQ(knet_session_send_rb_resolved(r.host.session, 1), 0);
    // Once running, a null row pointer is still refused when the count is 1.
    EXPECT_EQ(knet_session_send_rb_seal_rows(r.host.session, 1, 2, 3, 4, 5, nullptr, 1), -1);
}

TEST(KnetRelay, QueuesDropTheNewestOrOverwriteTheOldest)
{
    Relay r;
    r.start();
    for (uint32_t i = 0; i < 9; ++i)
        ASSERT_EQ(knet_session_send_rb_sync(r.host.session, i, 0, 0, 0, 0, 0, 0), 0);
    // The digest is three times the tick, so the entry left at the front can be told from its
    // neighbours: tick 1 must carry 3.
    for (uint32_t i = 0; i < 65; ++i)
        ASSERT_EQ(knet_session_send_rb_frame_commit(r.host.session, i, i * 3), 0);
    // Both pumps come before the first take, so nothing drains the queues while the 74 datagrams
    // arrive and both must overflow.
    knet_session_pump(r.guest.session);
    knet_session_pump(r.guest.session);
    uint32_t epoch = 0, n = 0;
    while (knet_session_take_rb_sync(r.guest.session, &epoch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        EXPECT_EQ(epoch, n++);
    EXPECT_EQ(n, 8u);  // the ninth was lost
    uint32_t tick = 0, digest = 0;
    ASSERT_EQ(knet_session_take_rb_frame_commit(r.guest.session, &tick, &digest), 1);
    EXPECT_EQ(tick, 1u);  // the first was overwritten
    EXPECT_EQ(digest, 3u);
    // Counting starts at 1 for the commit already taken above; the 63 left bring it to 64.
    n = 1;
    while (knet_session_take_rb_frame_commit(r.guest.session, &tick, nullptr))
        ++n;
    EXPECT_EQ(n, 64u);
}

TEST(KnetRelay, SealRowsTravelAsSevenByteRowsNumberedFromTheFirstRow)
{
    Relay r;
    r.start();
    KNetSealedRow rows[30];
    // Ticks from 1000 up are set so that the check below can tell them from the numbering the
    // receiver produces.
    for (int i = 0; i < 30; ++i)
        rows[i] = KNetSealedRow{uint32_t(1000 + i), uint16_t(i), uint16_t(0x100 + i), 1, 1, uint8_t(i % 2 ? 5 : 0), 9};
    // Dropping the handshake traffic makes entries 0 and 1 the two seal messages.
    r.link.sent_log.clear();
    ASSERT_EQ(knet_session_send_rb_seal_rows(r.host.session, 4, 500, 530, 1, 48, rows, 30), 0);
    ASSERT_EQ(knet_session_send_rb_seal_rows(r.host.session, 4, 500, 530, 1, 0, rows, 0), 0);
    ASSERT_EQ(r.link.sent_log.size(), 2u);
    // Only 24 of the 30 rows travel: 34 bytes without rows plus 24 x 7 is 202.
    EXPECT_EQ(r.link.sent_log[0].size(), 202u);
    EXPECT_EQ(r.link.sent_log[1].size(), 34u);
    knet_session_pump(r.guest.session);
    KNetSealedRow out[KNET_MAX_SEAL_ROWS] = {};
    uint32_t epoch = 0, base = 0, target = 0, first = 0;
    uint8_t seat = 0;
    int count = 0;
    ASSERT_EQ(knet_session_take_rb_seal_rows(r.guest.session, &epoch, &base, &target, &seat, &first, out, &count), 1);
    EXPECT_EQ(count, 24);
    EXPECT_EQ(first, 48u);
    for (int i = 0; i < count; ++i) {
        // Ticks run from 48 to 71, counted from the first row; the 1000 + i given by the sender
        // does not arrive.
        EXPECT_EQ(out[i].tick, 48u + uint32_t(i));
        EXPECT_EQ(out[i].word2, 0x100 + i);
        // The flag comes through as 0 or 1, so the 5 in odd rows reads back as 1.
        EXPECT_EQ(out[i].extra_flag, i % 2 ? 1 : 0);
    }
    // A message without rows is still delivered: the take returns 1 with a count of 0.
    ASSERT_EQ(knet_session_take_rb_seal_rows(r.guest.session, nullptr, nullptr, nullptr, nullptr, nullptr, out, &count), 1);
    EXPECT_EQ(count, 0);
}

TEST(KnetRelay, ThePeerFilterHoldsBackOtherSeats)
{
    Relay r;
    r.start();
    knet_session_set_rb_peer_slot(r.guest.session, 5);
    ASSERT_EQ(knet_session_send_rb_post(r.host.session, 1, 2, 3, 4, 7), 0);
    ASSERT_EQ(knet_session_send_rb_resolved(r.host.session, 99), 0);  // not filtered
    knet_session_pump(r.guest.session);
    EXPECT_EQ(knet_session_take_rb_post(r.guest.session, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    uint32_t resolved = 0;
    EXPECT_EQ(knet_session_take_rb_resolved(r.guest.session, &resolved), 1);
    EXPECT_EQ(resolved, 99u);
    // -1 turns the filter off, and the same post now gets through.
    knet_session_set_rb_peer_slot(r.guest.session, -1);
    ASSERT_EQ(knet_session_send_rb_post(r.host.session, 1, 2, 3, 4, 7), 0);
    knet_session_pump(r.guest.session);
    uint8_t flag = 0;
    EXPECT_EQ(knet_session_take_rb_post(r.guest.session, nullptr, nullptr, nullptr, nullptr, &flag), 1);
    // The 7 that was sent is read back as 1.
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(knet_session_send_sio_multi_xfer(r.host.session, 1, 0xDEADBEEF, 2, 3), 0);
    knet_session_pump(r.guest.session);
    uint32_t word = 0;
    int polls = 0;
    // The receiver does not merge the two copies of one send, so a reader must expect the same
    // transfer twice.
    while (knet_session_poll_sio_multi_xfer(r.guest.session, nullptr, &word, nullptr, nullptr))
        ++polls;
    EXPECT_EQ(polls, 2);  // sent twice
    EXPECT_EQ(word, 0xDEADBEEFu);
}

}  // namespace
