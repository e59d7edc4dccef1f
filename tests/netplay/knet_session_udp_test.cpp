// Sessions over loopback UDP: lockstep with and without loss, and the addresses a transport refuses.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "netplay/knet/knet_os.h"
#include "tests/netplay/knet_test_peers.h"

namespace {

using knet_test::FakeClock;
using knet_test::Peer;

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

uint16_t bound_port(KNetSocket s)
{
    KNetSockAddr a{};
    return knet_os_local_addr(s, &a) == 0 ? knet_sockaddr_port(&a) : 0;
}

uint16_t session_port(Peer& p) { return bound_port(p.session->transport.socket); }

// A plain socket on 127.0.0.1 that the test sends from.
struct RawSocket {
    KNetSocket s = knet_os_open_udp("127.0.0.1:0", 0);
    ~RawSocket() { knet_os_socket_destroy(&s); }
    uint16_t port() const { return bound_port(s); }
    void send_to(uint16_t port, const uint8_t* data, int len)
    {
        KNetSockAddr to{};
        knet_os_resolve_sockaddr("127.0.0.1", port, &to);
        knet_os_sendto(s, data, size_t(len), &to);
    }
    int recv(uint8_t* buf, size_t cap)
    {
        int wb = 0;
        return knet_os_recvfrom(s, buf, cap, nullptr, &wb);
    }
};

// Forwards between two endpoints through two sockets of its own, dropping every tenth datagram (or
// none). Each session pins the relay's address as its peer, so what the relay sends of its own reads
// as the peer's: a forger on the path.
struct LossyRelay {
    RawSocket to_host, to_guest;
    uint16_t host_port = 0;
    KNetSockAddr guest{};
    bool guest_known = false;
    int drop_every = 10;
    int seen = 0, dropped = 0;

    void forge_to_host(const uint8_t* data, int len) { to_host.send_to(host_port, data, len); }
    void forge_to_guest(const uint8_t* data, int len)
    {
        if (guest_known)
            knet_os_sendto(to_guest.s, data, size_t(len), &guest);
    }

    void forward()
    {
        uint8_t buf[KNET_MAX_DATAGRAM];
        for (;;) {
            KNetSockAddr from{};
            int wb = 0;
            int n = knet_os_recvfrom(to_guest.s, buf, sizeof buf, &from, &wb);
            if (n < 0)
                break;
            guest = from;
            guest_known = true;
            if (++seen % drop_every == 0) {
                ++dropped;
                continue;
            }
            to_host.send_to(host_port, buf, n);
        }
        for (;;) {
            int n = to_host.recv(buf, sizeof buf);
            if (n < 0)
                break;
            if (++seen % drop_every == 0) {
                ++dropped;
                continue;
            }
            if (guest_known)
                knet_os_sendto(to_guest.s, buf, size_t(n), &guest);
        }
    }
};

// Host listening, guest aimed at `guest_peer_port` (the host itself or a relay). Runs ticks 0..until-1;
// `each_round` runs after both pumps of every round.
bool lockstep(FakeClock& clock, Peer& host, Peer& guest, uint32_t until, LossyRelay* relay,
              const std::function<void()>& each_round = {})
{
    for (int round = 0; round < 400000; ++round) {
        knet_session_pump(host.session);
        if (relay)
            relay->forward();
        knet_session_pump(guest.session);
        if (relay)
            relay->forward();
        if (each_round)
            each_round();
        host.run_ticks(until);
        guest.run_ticks(until);
        if (knet_session_sim_tick(host.session) >= until && knet_session_sim_tick(guest.session) >= until)
            return true;
        clock.now += 1;
    }
    return false;
}

TEST(KnetSessionUdp, TwoSessionsAgreeOnEveryTickWithAndWithoutLoss)
{
    for (bool lossy : {false, true}) {
        FakeClock clock;
        Peer host, guest;
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        ASSERT_EQ(knet_session_start_lan(host.session, "127.0.0.1:0", ""), 0);
        LossyRelay relay;
        relay.host_port = session_port(host);
        const uint16_t target = lossy ? relay.to_guest.port() : session_port(host);
        ASSERT_EQ(knet_session_start_lan(guest.session, "127.0.0.1:0", loopback(target).c_str()), 0);
        ASSERT_TRUE(lockstep(clock, host, guest, 1000, lossy ? &relay : nullptr)) << lossy;
        ASSERT_EQ(host.published.size(), 1000u);
        EXPECT_EQ(host.published, guest.published) << lossy;
        if (lossy) {
            EXPECT_GT(relay.dropped, 100);
        }
        EXPECT_EQ(knet_session_send_bye(guest.session), 0);
        relay.forward();
        knet_session_pump(host.session);
        clock.now += KNET_BYE_CONFIRM_MS;
        EXPECT_EQ(knet_session_peer_disconnected(host.session, 5000), 1);
    }
}

// Forged datagrams from the peer's own address, with the match's session id, in the middle of a
// match: a BYE, a flood of them, a flood of state probes at the guest (which answers each with a miss,
// as it does for a state it does not hold) and a flood of rollback notices at the host. The match
// plays on to its end in step, no side thinks the other left, the guest is not left waiting for a
// transfer, and a genuine rollback notice sent during the flood arrives.
TEST(KnetSessionUdp, ForgedDatagramsFromThePeersAddressNeitherEndNorFreezeTheMatch)
{
    enum class Forged { kOneBye, kByeFlood, kProbeFlood, kRbSyncFlood };
    for (Forged forged : {Forged::kOneBye, Forged::kByeFlood, Forged::kProbeFlood, Forged::kRbSyncFlood}) {
        SCOPED_TRACE(int(forged));
        FakeClock clock;
        Peer host, guest;
        host.create(&clock, 2, 0, 2);
        guest.create(&clock, 2, 1, 2);
        ASSERT_EQ(knet_session_start_lan(host.session, "127.0.0.1:0", ""), 0);
        LossyRelay relay;
        relay.drop_every = 1 << 30;
        relay.host_port = session_port(host);
        ASSERT_EQ(knet_session_start_lan(guest.session, "127.0.0.1:0", loopback(relay.to_guest.port()).c_str()), 0);

        constexpr uint32_t kFloodFrom = 200, kFloodTo = 700, kEnd = 1200;
        constexpr uint32_t kGenuineEpoch = 77;
        std::mt19937 random(7);
        uint8_t buf[KNET_MAX_DATAGRAM];
        bool genuine_sent = false, genuine_taken = false;
        int forged_taken = 0;
        const auto each_round = [&] {
            const uint32_t tick = knet_session_sim_tick(host.session);
            const bool flooding = tick >= kFloodFrom && tick < kFloodTo;
            switch (forged) {
            case Forged::kOneBye:
            case Forged::kByeFlood:
                if (tick == kFloodFrom || (forged == Forged::kByeFlood && flooding))
                    relay.forge_to_host(buf, knet_proto_encode_bye(buf, sizeof buf, KNET_MAGIC, 1, 1));
                break;
            case Forged::kProbeFlood:
                for (int i = 0; flooding && i < 8; ++i)
                    relay.forge_to_guest(buf, knet_proto_encode_state_probe(buf, sizeof buf, KNET_MAGIC, 1, 0,
                                                                            uint8_t(random() % 5), 0,
                                                                            1 + random() % 4096, random()));
                if (knet_session_state_probe_pending(guest.session, nullptr, nullptr, nullptr, nullptr))
                    knet_session_state_probe_reply(guest.session, 0);
                break;
            case Forged::kRbSyncFlood: {
                // Random numbers, and many copies of one notice that looks like a peer's.
                for (int i = 0; flooding && i < 24; ++i)
                    relay.forge_to_host(buf, knet_proto_encode_rb_sync(buf, sizeof buf, KNET_MAGIC, 1, 1, random(),
                                                                       random(), random(), random(), uint8_t(random()),
                                                                       uint8_t(random()), uint8_t(random())));
                for (int i = 0; flooding && i < 12; ++i)
                    relay.forge_to_host(buf, knet_proto_encode_rb_sync(buf, sizeof buf, KNET_MAGIC, 1, 1, 9, 0,
                                                                       kFloodFrom, 0, 0, 3, 0));
                if (flooding && !genuine_sent && tick >= (kFloodFrom + kFloodTo) / 2)
                    genuine_sent = knet_session_send_rb_sync(guest.session, kGenuineEpoch, tick, tick - 8, tick + 2,
                                                             1, 1, 0) == 0;
                uint32_t epoch = 0;
                while (knet_session_take_rb_sync(host.session, &epoch, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr)) {
                    genuine_taken = genuine_taken || epoch == kGenuineEpoch;
                    forged_taken += epoch != kGenuineEpoch;
                }
                break;
            }
            }
        };
        ASSERT_TRUE(lockstep(clock, host, guest, kEnd, &relay, each_round));
        EXPECT_EQ(host.published, guest.published);
        EXPECT_EQ(knet_session_peer_disconnected(host.session, 5000), 0);
        EXPECT_EQ(knet_session_peer_disconnected(guest.session, 5000), 0);
        EXPECT_EQ(knet_session_state_probe_open(guest.session), 0);
        if (forged == Forged::kRbSyncFlood) {
            EXPECT_TRUE(genuine_sent);
            EXPECT_TRUE(genuine_taken);
            EXPECT_GT(forged_taken, 0);  // the plausible copies get in, three at a time at most
        }
        // A peer that really leaves still ends the match once it has gone quiet, and both sides say so.
        testing::internal::CaptureStderr();
        ASSERT_EQ(knet_session_send_bye(guest.session), 0);
        relay.forward();
        knet_session_pump(host.session);
        clock.now += KNET_BYE_CONFIRM_MS;
        EXPECT_EQ(knet_session_peer_disconnected(host.session, 5000), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("keel-net: match ended by BYE sent from this seat 1 (session 1)"), std::string::npos)
            << said;
        EXPECT_NE(said.find("keel-net: match ended by BYE from seat 1 (session 1)"), std::string::npos) << said;
    }
}

TEST(KnetSessionUdp, APinnedPeerIgnoresEveryOtherAddress)
{
    FakeClock clock;
    Peer guest;
    guest.create(&clock, 2, 1, 2);
    RawSocket host, stranger;
    ASSERT_EQ(knet_session_start_lan(guest.session, "127.0.0.1:0", loopback(host.port()).c_str()), 0);
    uint8_t buf[KNET_MAX_DATAGRAM];
    const uint16_t port = session_port(guest);
    stranger.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 1, 0, 2, 2));
    stranger.send_to(port, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    knet_session_pump(guest.session);
    KNetSessionStats st{};
    knet_session_get_stats(guest.session, &st);
    EXPECT_EQ(st.accepted_datagrams, 0u);
    EXPECT_EQ(knet_session_state(guest.session), uint32_t(KNET_STATE_HELLO));
    host.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 1, 0, 2, 2));
    host.send_to(port, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    knet_session_pump(guest.session);
    EXPECT_EQ(knet_session_is_running(guest.session), 1);
}

TEST(KnetSessionUdp, ListenModeAdoptsOnlyAValidHelloOfThisMatch)
{
    FakeClock clock;
    Peer host;
    host.create(&clock, 2, 0, 2, 0, 42);
    ASSERT_EQ(knet_session_start_lan(host.session, "127.0.0.1:0", ""), 0);
    const uint16_t port = session_port(host);
    RawSocket stranger, guest;
    uint8_t buf[KNET_MAX_DATAGRAM];
    uint8_t junk[20] = {0x54, 0x45, 0x4E, 0x4B, 1};
    stranger.send_to(port, junk, sizeof junk);
    stranger.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, 0x11111111, 42, 1, 2, 2));  // magic
    stranger.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 41, 1, 2, 2));  // session
    stranger.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 42, 1, 3, 2));  // players
    stranger.send_to(port, buf, knet_proto_encode_ready(buf, sizeof buf, KNET_MAGIC, 42, 1));        // not HELLO
    knet_session_pump(host.session);
    EXPECT_EQ(host.session->transport.peer_known, 0u);
    EXPECT_EQ(knet_session_state(host.session), uint32_t(KNET_STATE_HELLO));
    guest.send_to(port, buf, knet_proto_encode_hello(buf, sizeof buf, KNET_MAGIC, 42, 1, 2, 2));
    knet_session_pump(host.session);
    ASSERT_EQ(host.session->transport.peer_known, 1u);
    EXPECT_EQ(knet_sockaddr_port(&host.session->transport.peer), guest.port());
    KNetSessionStats before{}, after{};
    knet_session_get_stats(host.session, &before);
    stranger.send_to(port, buf, knet_proto_encode_bye(buf, sizeof buf, KNET_MAGIC, 42, 1));
    knet_session_pump(host.session);
    knet_session_get_stats(host.session, &after);
    EXPECT_EQ(after.accepted_datagrams, before.accepted_datagrams);
    EXPECT_EQ(after.peer_said_bye, 0u);
}

TEST(KnetSessionUdp, AHubBindsEachSeatToItsFirstAddress)
{
    FakeClock clock;
    Peer hub;
    hub.create(&clock, 3, 0, 2);
    ASSERT_EQ(knet_session_start_lan_hub(hub.session, "127.0.0.1:0"), 0);
    const uint16_t port = session_port(hub);
    RawSocket a, b;
    uint8_t buf[KNET_MAX_DATAGRAM], in[KNET_MAX_DATAGRAM];
    a.send_to(port, buf, knet_proto_encode_ready(buf, sizeof buf, KNET_MAGIC, 1, 1));
    knet_session_pump(hub.session);
    while (a.recv(in, sizeof in) > 0) {
    }
    b.send_to(port, buf, knet_proto_encode_bye(buf, sizeof buf, KNET_MAGIC, 1, 1));  // seat 1 from elsewhere
    b.send_to(port, buf, knet_proto_encode_bye(buf, sizeof buf, KNET_MAGIC, 1, 0));  // the hub's own seat
    knet_session_pump(hub.session);
    EXPECT_EQ(hub.session->peer_said_bye, 0u);
    int forwarded_bye = 0;
    for (int n; (n = a.recv(in, sizeof in)) > 0;)
        forwarded_bye += knet_test::datagram_type(knet_test::Datagram(in, in + n)) == KNET_MSG_BYE;
    EXPECT_EQ(forwarded_bye, 0);
    // Seat 2 from b is learnt and forwarded to a; a START from a guest is neither taken nor passed on.
    b.send_to(port, buf, knet_proto_encode_ready(buf, sizeof buf, KNET_MAGIC, 1, 2));
    a.send_to(port, buf, knet_proto_encode_start(buf, sizeof buf, KNET_MAGIC, 1, 0));
    knet_session_pump(hub.session);
    int ready_at_a = 0;
    for (int n; (n = a.recv(in, sizeof in)) > 0;) {
        KNetMsg m{};
        if (knet_proto_decode(in, size_t(n), KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_READY && m.sender_slot == 2)
            ++ready_at_a;
    }
    EXPECT_EQ(ready_at_a, 1);
    int start_at_b = 0;
    for (int n; (n = b.recv(in, sizeof in)) > 0;) {
        KNetMsg m{};
        if (knet_proto_decode(in, size_t(n), KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_START)
            ++start_at_b;
    }
    // The hub itself starts the match once seats 1 and 2 are ready: that START is the only one.
    EXPECT_EQ(start_at_b, knet_session_is_running(hub.session) ? 1 : 0);
}

}  // namespace
