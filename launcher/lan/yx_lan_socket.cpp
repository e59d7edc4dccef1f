// The lobby socket, the network the lobby talks on and the clock.
#include <netinet/in.h>

#include <cstring>

#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_text.h"

KNetSocket g_lnch_lan_udp = KNET_INVALID_SOCKET;
KNetSockAddr g_lnch_lan_peers[kYxLanMaxSeats];
// Closing the socket clears these flags but leaves the addresses beside them as they were.
uint8_t g_lnch_lan_peer_ok[kYxLanMaxSeats];

namespace {
constexpr int kDefaultPortBase = 7777;
constexpr int kMaxPort = 65535;
// Room for a burst of a few thousand small datagrams between two launcher frames, so that a flood of
// garbage does not push the browses and joins behind it out of the socket.
constexpr int kHostReceiveBufferBytes = 4 << 20;
uint32_t s_broadcast = INADDR_BROADCAST;
int s_port_base = kDefaultPortBase;
}  // namespace

// A socket that is already open keeps the port it was bound to; the new base is read the next time
// a port is looked up.
void yx_np_lan_set_network(uint32_t broadcast_ipv4, int port_base)
{
    s_broadcast = broadcast_ipv4;
    s_port_base = port_base;
}

int yx_np_lan_port_base() { return s_port_base; }

int yx_np_lan_endpoint_port(const char* endpoint)
{
    const char* colon = endpoint != nullptr ? std::strrchr(endpoint, ':') : nullptr;
    if (colon == nullptr)
        return yx_np_lan_port_base();
    const long long port = yx_lead_number(colon + 1);
    // Zero, negative, non-numeric and too large ports fall back as well: ":70000" gives the port
    // base.
    return port >= 1 && port <= kMaxPort ? int(port) : yx_np_lan_port_base();
}

uint32_t yx_lan_broadcast_ipv4() { return s_broadcast; }
// The cut to 32 bits wraps after about 49 days, so times must be compared by unsigned subtraction,
// as the pump does.
uint32_t yx_now_ms() { return uint32_t(knet_os_monotonic_ms()); }

int yx_np_lan_udp_ensure(int bind, int port)
{
    if (knet_os_startup() != 0)
        return 0;
    // An open socket is kept whatever `bind` and `port` say; changing either needs a close first.
    if (g_lnch_lan_udp != KNET_INVALID_SOCKET)
        return 1;
    g_lnch_lan_udp = knet_os_socket_create_dgram();
    if (g_lnch_lan_udp == KNET_INVALID_SOCKET)
        return 0;
    // The pump reads until nothing is left, within a launcher frame; a blocking socket would stall
    // it there.
    bool ok = knet_os_set_nonblocking(g_lnch_lan_udp) == 0;
    if (ok && bind != 0) {
        KNetSockAddr any{};
        knet_sockaddr_set(&any, INADDR_ANY, uint16_t(port));
        ok = knet_os_bind(g_lnch_lan_udp, &any) == 0;
        if (ok)
            knet_os_setsockopt_recvbuf(g_lnch_lan_udp, kHostReceiveBufferBytes);
    }
    // Closing here keeps a half-prepared socket from passing as ready on the next call.
    if (!ok)
        yx_np_lan_udp_close();
    return ok ? 1 : 0;
}

void yx_np_lan_udp_close()
{
    if (g_lnch_lan_udp != KNET_INVALID_SOCKET)
        knet_os_socket_destroy(&g_lnch_lan_udp);
    g_lnch_lan_udp = KNET_INVALID_SOCKET;
    for (uint8_t& ok : g_lnch_lan_peer_ok)
        ok = 0;
}

void yx_np_lan_udp_sendto(const KNetSockAddr& to, const std::string& text)
{
    if (g_lnch_lan_udp != KNET_INVALID_SOCKET && !text.empty())
        knet_os_sendto(g_lnch_lan_udp, text.data(), text.size(), &to);
}

bool yx_lan_endpoint_addr(const std::string& endpoint, KNetSockAddr* out)
{
    // Only address literals get through, so the pump, which calls this every frame for a remote
    // joiner, never waits on a name lookup.
    const std::string host = yx_endpoint_host(endpoint);
    if (host.empty() || host.size() > kYxHostPartMax || !yx_is_dotted_ipv4(host))
        return false;
    return knet_os_resolve_sockaddr(host.c_str(), uint16_t(yx_np_lan_endpoint_port(endpoint.c_str())), out) == 0;
}
