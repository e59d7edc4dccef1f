/*
 * Measures round-trip time with small text datagrams over UDP. A ping carries the sender's
 * monotonic clock in milliseconds and the other side sends that text back, so the two clocks never
 * need to agree. The pump does both jobs, answering pings and timing pongs, and therefore has to
 * be called regularly on both ends. The peer is either set by the caller or learned from the first
 * ping that arrives.
 */
#include "netplay/knet/knet_rtt_probe.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_os.h"

namespace {

constexpr const char* kMagicLine = "KNETDJ1";
constexpr size_t kDatagramBytes = 256;
constexpr size_t kMaxPongBytes = 254;
constexpr int64_t kMaxRttMs = 60000;
constexpr int kPollSliceMs = 5;
constexpr size_t kHostCap = 256;

// The first three lines of a datagram; missing lines are null.
void split3(char* text, char* lines[3])
{
    // Cuts the text in place by overwriting newlines, so the lines point into the caller's buffer
    // and live only as long as it does.
    lines[0] = lines[1] = lines[2] = nullptr;
    char* p = text;
    for (int i = 0; i < 3 && p && *p; ++i) {
        lines[i] = p;
        char* nl = std::strchr(p, '\n');
        if (nl) {
            *nl = '\0';
            p = nl + 1;
        } else {
            p = nullptr;
        }
    }
}

}  // namespace

struct KNetRttProbe {
    KNetSocket socket;
    KNetSockAddr peer;
    uint32_t peer_known;
};

int knet_rtt_probe_open(KNetRttProbe** probe, const char* bind)
{
    if (!probe)
        return -1;
    *probe = nullptr;
    // An explicit bind address is checked before anything is allocated and must name a port other
    // than 0; an empty one goes straight to the socket call.
    if (bind && *bind) {
        char host[kHostCap];
        uint16_t port = 0;
        if (knet_os_parse_hostport(bind, host, sizeof host, &port) != 0 || port == 0)
            return -1;
    }
    auto* p = static_cast<KNetRttProbe*>(std::calloc(1, sizeof(KNetRttProbe)));
    if (!p)
        return -1;
    p->socket = knet_os_open_udp(bind, 0);
    if (p->socket == KNET_INVALID_SOCKET) {
        std::free(p);
        return -1;
    }
    *probe = p;
    return 0;
}

void knet_rtt_probe_close(KNetRttProbe** probe)
{
    if (!probe || !*probe)
        return;
    knet_os_socket_destroy(&(*probe)->socket);
    std::free(*probe);
    *probe = nullptr;
}

int knet_rtt_probe_set_peer(KNetRttProbe* p, const char* peer)
{
    if (!p)
        return -1;
    // An empty peer forgets the current one, after which the next incoming ping can set it again.
    if (!peer || !*peer) {
        p->peer_known = 0;
        return 0;
    }
    char host[kHostCap];
    uint16_t port = 0;
    // Resolved into a local first, so a failed call leaves the previous peer in place.
    KNetSockAddr addr{};
    if (knet_os_parse_hostport(peer, host, sizeof host, &port) != 0 || port == 0 || peer[0] == ':' ||
        knet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    p->peer = addr;
    p->peer_known = 1;
    return 0;
}

int knet_rtt_probe_peer_known(KNetRttProbe* p) { return p && p->peer_known ? 1 : 0; }

uint16_t knet_rtt_probe_local_port(KNetRttProbe* p)
{
    KNetSockAddr a{};
    return p && knet_os_local_addr(p->socket, &a) == 0 ? knet_sockaddr_port(&a) : 0;
}

int knet_rtt_probe_ping_ts(KNetRttProbe* p, uint64_t* stamp)
{
    if (!p || !p->peer_known)
        return -1;
    const uint64_t now = uint64_t(knet_os_monotonic_ms());
    char text[kDatagramBytes];
    int n = std::snprintf(text, sizeof text, "%s\nPING\n%" PRIu64 "\n", kMagicLine, now);
    if (knet_os_sendto(p->socket, text, size_t(n), &p->peer) != n)
        return -1;
    // Written only after the whole datagram was sent, so a caller can match it with the echo from
    // pump_ex.
    if (stamp)
        *stamp = now;
    return 0;
}

int knet_rtt_probe_ping(KNetRttProbe* p) { return knet_rtt_probe_ping_ts(p, nullptr); }

// Reads until the socket is empty and returns 0, or -1 on a receive error. It returns 1 at the
// first usable pong and leaves later datagrams for the next call. Without rtt_ms it never returns
// 1.
int knet_rtt_probe_pump_ex(KNetRttProbe* p, int* rtt_ms, uint64_t* echo)
{
    if (!p)
        return -1;
    for (;;) {
        // The extra byte holds the terminator when a datagram fills all 256 bytes.
        char text[kDatagramBytes + 1];
        KNetSockAddr from{};
        int would_block = 0;
        int n = knet_os_recvfrom(p->socket, text, kDatagramBytes, &from, &would_block);
        if (n < 0)
            return would_block ? 0 : -1;
        text[n] = '\0';
        char* lines[3];
        split3(text, lines);
        if (!lines[0] || std::strcmp(lines[0], kMagicLine) != 0 || !lines[1])
            continue;
        if (std::strcmp(lines[1], "PING") == 0) {
            char pong[kDatagramBytes];
            int m = std::snprintf(pong, sizeof pong, "%s\nPONG\n%s\n", kMagicLine, lines[2] ? lines[2] : "0");
            // snprintf reports the length it wanted, so this also stops a truncated pong from
            // being sent.
            if (m > 0 && size_t(m) <= kMaxPongBytes)
                knet_os_sendto(p->socket, pong, size_t(m), &from);
            // Only the first ping sets the peer; later senders get an answer but don't replace it.
            if (!p->peer_known) {
                p->peer = from;
                p->peer_known = 1;
            }
        } else if (std::strcmp(lines[1], "PONG") == 0 && lines[2]) {
            char* end = nullptr;
            const uint64_t stamp = std::strtoull(lines[2], &end, 10);
            if (end == lines[2])
                continue;
            if (echo)
                *echo = stamp;
            const int64_t now = knet_os_monotonic_ms();
            // A stamp later than the local clock is skipped. Stamp 1000 read at 1042 gives 42, and
            // results above 60000 are capped.
            if (rtt_ms && int64_t(stamp) <= now) {
                int64_t rtt = now - int64_t(stamp);
                *rtt_ms = int(rtt > kMaxRttMs ? kMaxRttMs : rtt);
                return 1;
            }
        }
    }
}

int knet_rtt_probe_pump(KNetRttProbe* p, int* rtt_ms) { return knet_rtt_probe_pump_ex(p, rtt_ms, nullptr); }

int knet_rtt_probe_once(const char* peer, int timeout_ms, int* rtt_ms)
{
    KNetRttProbe* p = nullptr;
    if (knet_rtt_probe_open(&p, "") != 0)
        return 0;
    int result = 0;
    if (knet_rtt_probe_set_peer(p, peer) == 0 && knet_rtt_probe_ping(p) == 0) {
        // A single ping is sent, so its loss means waiting out the timeout and returning 0.
        // Timeouts below 1 count as 1 ms, and the 5 ms polls keep the deadline checked.
        const int64_t deadline = knet_os_monotonic_ms() + (timeout_ms < 1 ? 1 : timeout_ms);
        while (result == 0 && knet_os_monotonic_ms() < deadline) {
            knet_os_poll_recv(p->socket, kPollSliceMs);
            int rtt = 0;
            if (knet_rtt_probe_pump(p, &rtt) == 1) {
                if (rtt_ms)
                    *rtt_ms = rtt;
                result = 1;
            }
        }
    }
    knet_rtt_probe_close(&p);
    return result;
}
