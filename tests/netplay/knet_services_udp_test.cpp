// STUN against a small server of our own, LAN beacon listening and the UDP round-trip probe, all on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_lan_beacon.h"
#include "netplay/knet/knet_os.h"
#include "netplay/knet/knet_rtt_probe.h"
#include "netplay/knet/knet_stun.h"
#include "tests/netplay/knet_fake_stun.h"

namespace {

// Sends raw text as one datagram to a loopback port, which lets the tests speak the beacon and
// probe formats by hand. The sockets are real, so a test waits in real time for datagrams to
// arrive before it pumps the receiver. Ages and round trips in the beacon and probe tests come
// from InstalledClock instead, which moves only when a test moves it. That keeps the exact limits
// testable however slow the machine is.
void send_text(KNetSocket s, uint16_t port, const std::string& text)
{
    KNetSockAddr to{};
    knet_os_resolve_sockaddr("127.0.0.1", port, &to);
    knet_os_sendto(s, text.data(), text.size(), &to);
}

// A clock the library reads instead of the monotonic one while a test runs.
struct InstalledClock {
    int64_t now = 1000;
    // The library keeps a pointer to this object, so it must stay in place until the destructor
    // restores the normal clock.
    InstalledClock() { knet_os_set_monotonic_source([](void* u) { return static_cast<InstalledClock*>(u)->now; }, this); }
    ~InstalledClock() { knet_os_set_monotonic_source(nullptr, nullptr); }
};

TEST(KnetStunUdp, DiscoveryTakesTheServersAnswerAndReportsSilenceAndGarbage)
{
    {
        FakeStunServer server(FakeStunServer::kForeignThenGood);
        KNetStunConfig cfg{"127.0.0.1", bound_port(server.s), 600};
        char out[64];
        ASSERT_EQ(knet_external_udp_endpoint_discover(&cfg, "127.0.0.1:0", out, sizeof out), -1);  // port 0 refused
        // The system picks a free port for this socket; it is closed again before discovery so
        // that discovery can bind the same port itself.
        KNetSocket probe = knet_os_open_udp("127.0.0.1:0", 0);
        std::string bind = "127.0.0.1:" + std::to_string(bound_port(probe));
        knet_os_socket_destroy(&probe);
        ASSERT_EQ(knet_external_udp_endpoint_discover(&cfg, bind.c_str(), out, sizeof out), 0);
        EXPECT_STREQ(out, "203.0.113.9:4242");
        // The count also covers the refused port 0 call above, which therefore sent nothing.
        EXPECT_EQ(server.requests.load(), 1);  // a foreign answer does not trigger a resend
    }
    {
        FakeStunServer server(FakeStunServer::kSilent);
        KNetStunConfig cfg{"127.0.0.1", bound_port(server.s), 300};
        // The buffer starts as "x" so that the empty result shows that a failed discovery clears
        // it.
        char out[64] = "x";
        EXPECT_EQ(knet_external_ipv4_discover(&cfg, out, sizeof out), KNET_STUN_TIMEOUT);
        EXPECT_STREQ(out, "");
        // The server thread may still be reading the resend on a busy machine.
        for (int i = 0; i < 100 && server.requests.load() < 2; ++i)
            knet_os_sleep_micros(10000);
        EXPECT_EQ(server.requests.load(), 2);  // at 0 and 250 ms
    }
    {
        FakeStunServer server(FakeStunServer::kMalformed);
        KNetStunConfig cfg{"127.0.0.1", bound_port(server.s), 300};
        char out[64];
        // A broken answer has its own code, so callers can tell it from silence.
        EXPECT_EQ(knet_external_ipv4_discover(&cfg, out, sizeof out), KNET_STUN_MALFORMED);
    }
}

TEST(KnetLanBeaconUdp, AListenerKeepsThirtyTwoLobbiesAndForgetsOldOnes)
{
    InstalledClock clock;
    const int port = knet_udp_find_free_port(41000, 64);
    ASSERT_GT(port, 0);
    KNetLanBeacon* listener = nullptr;
    ASSERT_EQ(knet_lan_beacon_listen_open(&listener, uint16_t(port)), 0);
    KNetSocket sender = knet_os_open_udp("127.0.0.1:0", 0);
    // This announcement ends its lines with CRLF and the others use LF; both forms are read.
    send_text(sender, uint16_t(port), "KNETBC1\r\nANNOUNCE\r\nfirst\r\n192.168.0.10:7777\r\nroom\r\n");
    // The form is valid, but the endpoint is not a private address, so the lobby is not kept.
    send_text(sender, uint16_t(port), "KNETBC1\nANNOUNCE\npublic\n203.0.113.7:7777\n\n");
    // Only the first line differs from a good announcement, and that is enough to have it ignored.
    send_text(sender, uint16_t(port), "KNETBC2\nANNOUNCE\nother\n192.168.0.10:7777\n\n");
    send_text(sender, uint16_t(port), "KNETBC1\nANNOUNCE\nnoextra\n10.0.0.2:9\n");
    // Nobody writes to the sender, so this poll only gives the listener's datagrams time to
    // arrive.
    knet_os_poll_recv(sender, 50);
    // "first" and "noextra" count; the extra line at the end may be missing.
    EXPECT_EQ(knet_lan_beacon_listen_pump(listener), 2);
    char endpoint[64];
    ASSERT_EQ(knet_lan_beacon_lookup(listener, "first", endpoint, sizeof endpoint), 1);
    EXPECT_STREQ(endpoint, "192.168.0.10:7777");
    EXPECT_EQ(knet_lan_beacon_lookup(listener, "public", endpoint, sizeof endpoint), 0);
    EXPECT_EQ(knet_lan_beacon_lookup(listener, "noextra", endpoint, sizeof endpoint), 1);

    for (int i = 0; i < 32; ++i) {
        // One tick per lobby gives each key its own age. With two lobbies already held, key0 to
        // key29 fill the table and key30 and key31 each push out an old one.
        clock.now += 1;
        send_text(sender, uint16_t(port), "KNETBC1\nANNOUNCE\nkey" + std::to_string(i) + "\n10.0.0.1:" +
                                              std::to_string(1000 + i) + "\n\n");
        knet_os_sleep_micros(200);
        knet_lan_beacon_listen_pump(listener);
    }
    // "first" was heard longest ago and gave way; "noextra" went next, and so on.
    EXPECT_EQ(knet_lan_beacon_lookup(listener, "first", endpoint, sizeof endpoint), 0);
    ASSERT_EQ(knet_lan_beacon_lookup(listener, "key31", endpoint, sizeof endpoint), 1);
    EXPECT_STREQ(endpoint, "10.0.0.1:1031");
    // key31 was heard at the current clock value: at an age of exactly 5000 ms it is still found,
    // at 5001 it is gone.
    clock.now += 5000;
    EXPECT_EQ(knet_lan_beacon_lookup(listener, "key31", endpoint, sizeof endpoint), 1);
    clock.now += 1;
    EXPECT_EQ(knet_lan_beacon_lookup(listener, "key31", endpoint, sizeof endpoint), 0);
    knet_os_socket_destroy(&sender);
    knet_lan_beacon_close(&listener);
}

TEST(KnetRttProbeUdp, PingsArePongedAndRoundTripsClamped)
{
    InstalledClock clock;
    KNetRttProbe *a = nullptr, *b = nullptr;
    // An empty bind text is accepted, and the port is read back afterwards through
    // knet_rtt_probe_local_port.
    ASSERT_EQ(knet_rtt_probe_open(&a, ""), 0);
    ASSERT_EQ(knet_rtt_probe_open(&b, ""), 0);
    KNetRttProbe* refused = nullptr;
    EXPECT_EQ(knet_rtt_probe_open(&refused, "127.0.0.1:0"), -1);  // a bind text needs a port
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(knet_rtt_probe_ping(a), -1);  // no peer yet
    const std::string b_at = "127.0.0.1:" + std::to_string(knet_rtt_probe_local_port(b));
    ASSERT_EQ(knet_rtt_probe_set_peer(a, b_at.c_str()), 0);
    uint64_t stamp = 0;
    ASSERT_EQ(knet_rtt_probe_ping_ts(a, &stamp), 0);
    EXPECT_EQ(stamp, 1000u);
    // The installed clock does not move the network, so a real sleep lets the ping arrive.
    knet_os_sleep_micros(20000);
    int rtt = -1;
    // Answering a ping is not a measured round trip, hence 0.
    EXPECT_EQ(knet_rtt_probe_pump(b, &rtt), 0);  // answers, learns a as its peer
    EXPECT_EQ(knet_rtt_probe_peer_known(b), 1);
    clock.now += 70000;
    knet_os_sleep_micros(20000);
    uint64_t echo = 0;
    ASSERT_EQ(knet_rtt_probe_pump_ex(a, &rtt, &echo), 1);
    // 70000 ms passed on the clock, but the result is capped at 60000; the echoed stamp stays the
    // original 1000.
    EXPECT_EQ(rtt, 60000);
    EXPECT_EQ(echo, 1000u);

    // A ping with no stamp line is answered with "0".
    KNetSocket raw = knet_os_open_udp("127.0.0.1:0", 0);
    send_text(raw, knet_rtt_probe_local_port(b), "KNETDJ1\nPING");
    knet_os_sleep_micros(20000);
    knet_rtt_probe_pump(b, nullptr);
    knet_os_poll_recv(raw, 200);
    char reply[300] = {};
    int wb = 0;
    // The zeroed buffer and the byte held back keep the reply terminated for the string
    // comparison.
    int n = knet_os_recvfrom(raw, reply, sizeof reply - 1, nullptr, &wb);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(reply, "KNETDJ1\nPONG\n0\n");
    knet_os_socket_destroy(&raw);
    // An empty text is no error here: it makes the probe forget its peer.
    EXPECT_EQ(knet_rtt_probe_set_peer(a, ""), 0);
    EXPECT_EQ(knet_rtt_probe_peer_known(a), 0);
    knet_rtt_probe_close(&a);
    knet_rtt_probe_close(&b);
    EXPECT_EQ(a, nullptr);
}

}  // namespace
