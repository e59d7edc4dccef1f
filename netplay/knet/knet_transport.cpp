/*
 * Moves session datagrams over one UDP socket or, in ICE mode, through two hooks. A record must be
 * initialised before it is started, and starting again replaces the socket. With a fixed peer,
 * datagrams from other senders are dropped; a listening transport hands up datagrams from unknown
 * senders until the caller accepts one as the peer. A hub learns seats from incoming traffic,
 * relays each accepted datagram to the other learnt seats and also hands it to its own caller.
 */
#include "netplay/knet/knet_transport.h"

#include <cstring>

#include "netplay/knet/knet_proto.h"
#include "platform/byte_io.h"

namespace {

constexpr int kRecvBufferBytes = 256 * 1024;
constexpr size_t kHostCap = 256;
constexpr size_t kTypeOffset = 4;
constexpr size_t kSlotOffset = 10;
constexpr size_t kHubLearnMinBytes = 14;
constexpr int kHubOwnSeat = 0;

// Opens the transport's socket on `bind`; the previous one is closed first.
int open_socket(KNetTransport* t, const char* bind)
{
    knet_os_socket_destroy(&t->socket);
    // The mode stays NONE until every step has succeeded, so after a failed open both send and
    // receive return -1.
    t->mode = KNET_TRANSPORT_NONE;
    if (!bind)
        return -1;
    char host[kHostCap];
    uint16_t port = 0;
    KNetSockAddr addr{};
    if (knet_os_parse_hostport(bind, host, sizeof host, &port) != 0 || knet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    t->socket = knet_os_socket_create_dgram();
    if (t->socket == KNET_INVALID_SOCKET)
        return -1;
    // The session socket takes no SO_REUSEADDR: a second process on the same port would share it.
    knet_os_setsockopt_recvbuf(t->socket, kRecvBufferBytes);
    if (knet_os_bind(t->socket, &addr) != 0 || knet_os_set_nonblocking(t->socket) != 0) {
        knet_os_socket_destroy(&t->socket);
        return -1;
    }
    t->mode = KNET_TRANSPORT_UDP;
    return 0;
}

// The hub's handling of one datagram from `from`: 1 to hand it up (after forwarding), 0 to drop it.
// Each seat is bound to the first address that spoke for it; a seat claimed from another address,
// the hub's own seat claimed from outside, and START or DELAY_SYNC (the host's alone) from any
// guest are dropped, and only datagrams from a bound address are forwarded.
int hub_take(KNetTransport* t, const uint8_t* data, int len, const KNetSockAddr* from)
{
    // Looks up which seat, if any, this address already holds; seat 0 is the hub itself and is
    // never in the table.
    int from_seat = -1;
    for (int s = 1; s < KNET_MAX_SEATS; ++s)
        if (t->hub_known[s] && knet_sockaddr_equal(&t->hub_addr[s], from))
            from_seat = s;
    // The type and seat bytes are read below, so the length has to be checked first.
    if (size_t(len) < kHubLearnMinBytes)
        return 0;
    const uint16_t type = platform::le_get_u16(data + kTypeOffset);
    if (type == KNET_MSG_START || type == KNET_MSG_DELAY_SYNC)
        return 0;
    const uint8_t seat = data[kSlotOffset];
    if (seat == kHubOwnSeat || seat >= KNET_MAX_SEATS)
        return 0;
    // An unknown address may only take a free seat. If seat 2 is bound to A, a datagram from B
    // claiming seat 2 is dropped, and so is one from A claiming seat 3.
    if (from_seat < 0) {
        if (t->hub_known[seat])
            return 0;
        t->hub_known[seat] = 1;
        t->hub_addr[seat] = *from;
        t->peer_known = 1;
        from_seat = seat;
    } else if (from_seat != seat) {
        return 0;
    }
    for (int s = 1; s < KNET_MAX_SEATS; ++s)
        if (s != from_seat && t->hub_known[s])
            knet_os_sendto(t->socket, data, size_t(len), &t->hub_addr[s]);
    return 1;
}

}  // namespace

void knet_transport_init(KNetTransport* t)
{
    if (!t)
        return;
    std::memset(t, 0, sizeof *t);
    t->socket = KNET_INVALID_SOCKET;
}

void knet_transport_shutdown(KNetTransport* t)
{
    if (!t)
        return;
    // Only UDP mode owns a socket to close. The reset also clears the ICE hooks and the agent
    // pointer, without releasing the agent.
    if (t->mode == KNET_TRANSPORT_UDP)
        knet_os_socket_destroy(&t->socket);
    knet_transport_init(t);
}

int knet_transport_start_lan(KNetTransport* t, const char* bind, const char* peer)
{
    if (!t)
        return -1;
    // The peer is parsed and resolved before the socket is touched, so a bad peer string leaves a
    // running transport as it was.
    KNetSockAddr peer_addr{};
    const bool listen = !peer || !*peer;
    if (!listen) {
        char host[kHostCap];
        uint16_t port = 0;
        if (knet_os_parse_hostport(peer, host, sizeof host, &port) != 0 || port == 0 ||
            knet_os_resolve_sockaddr(host, port, &peer_addr) != 0)
            return -1;
    }
    if (open_socket(t, bind) != 0)
        return -1;
    t->hub = 0;
    t->listen = listen ? 1 : 0;
    t->peer_known = listen ? 0 : 1;
    t->pending_present = 0;
    t->peer = peer_addr;
    return 0;
}

int knet_transport_start_lan_hub(KNetTransport* t, const char* bind)
{
    if (!t || open_socket(t, bind) != 0)
        return -1;
    t->hub = 1;
    t->listen = 0;
    t->peer_known = 0;
    // Clearing the flags is enough to forget old seats, because hub_addr is read only where
    // hub_known is set.
    std::memset(t->hub_known, 0, sizeof t->hub_known);
    return 0;
}

int knet_transport_send(KNetTransport* t, const void* data, size_t len)
{
    if (!t || !data || len == 0)
        return -1;
    if (t->mode == KNET_TRANSPORT_ICE)
        return t->ice_send ? t->ice_send(t->ice_agent, data, len) : -1;
    if (t->mode != KNET_TRANSPORT_UDP)
        return -1;
    if (!t->hub)
        return t->peer_known ? knet_os_sendto(t->socket, data, len, &t->peer) : -1;
    // A failed send to one seat does not stop the others; the result is the byte count of the last
    // send that succeeded.
    int sent = 0;
    for (int s = 1; s < KNET_MAX_SEATS; ++s)
        if (t->hub_known[s]) {
            int n = knet_os_sendto(t->socket, data, len, &t->hub_addr[s]);
            if (n > 0)
                sent = n;
        }
    return sent;
}

int knet_transport_recv(KNetTransport* t, void* buf, size_t cap)
{
    if (!t || !buf)
        return -1;
    if (t->mode == KNET_TRANSPORT_ICE) {
        // A missing hook or a hook error reads as nothing waiting, whereas a failed UDP receive
        // gives -1.
        int n = t->ice_recv ? t->ice_recv(t->ice_agent, buf, cap) : 0;
        return n > 0 ? n : 0;
    }
    if (t->mode != KNET_TRANSPORT_UDP)
        return -1;
    // Keeps reading past dropped datagrams, so unwanted traffic does not hide a valid datagram
    // queued behind it.
    for (;;) {
        KNetSockAddr from{};
        int would_block = 0;
        int n = knet_os_recvfrom(t->socket, buf, cap, &from, &would_block);
        if (n < 0)
            return would_block ? 0 : -1;
        if (t->hub) {
            if (hub_take(t, static_cast<const uint8_t*>(buf), n, &from))
                return n;
            continue;
        }
        if (!t->peer_known) {
            if (!t->listen)
                continue;
            // The sender is only noted, not adopted. The next datagram overwrites it, so the
            // caller must accept the peer before receiving again.
            t->pending = from;
            t->pending_present = 1;
            return n;
        }
        if (knet_sockaddr_equal(&from, &t->peer))
            return n;
    }
}

int knet_transport_awaiting_peer(const KNetTransport* t)
{
    return t && t->mode == KNET_TRANSPORT_UDP && !t->hub && t->listen && !t->peer_known ? 1 : 0;
}

void knet_transport_accept_pending_peer(KNetTransport* t)
{
    // Does nothing once a peer is set, so a repeated call cannot replace it.
    if (!t || !t->listen || t->peer_known || !t->pending_present)
        return;
    t->peer = t->pending;
    t->peer_known = 1;
    t->pending_present = 0;
}
