// The LAN lobby's per-frame engine: the host's beacons, the remote joiner's join pulse, and every
// datagram waiting on the lobby socket, handled by role.
#include <cstring>

#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_text.h"

bool g_lnch_hosting_lan = false;
bool g_lnch_joined_lan = false;
bool g_lnch_remote_lan = false;
std::string g_lnch_lan_endpoint;
int g_lnch_lan_my_slot = -1;
uint32_t g_lnch_lan_join_pulse_ms = 0;
YxLanLobbyState g_lnch_remote_lan_state;
std::string g_lnch_netplay_game_name;
std::string g_session_disc_fp;

void yx_np_set_netplay_game_name(const std::string& name) { g_lnch_netplay_game_name = name; }
const std::string& yx_np_session_disc_fp() { return g_session_disc_fp; }
void yx_np_set_session_disc_fp(const std::string& fingerprint) { g_session_disc_fp = fingerprint; }
const std::string& yx_np_lan_endpoint() { return g_lnch_lan_endpoint; }

namespace {

constexpr uint32_t kBeaconEveryMs = 2000;
constexpr uint32_t kJoinPulseEveryMs = 400;
// A frame's share of a flood: what is left waits in the socket for the next frame, so a sender that
// never stops cannot hold the launcher in this loop.
constexpr int kMaxDatagramsPerPump = 4096;
uint32_t g_lnch_lan_beacon_announce_ms = 0;

void host_datagram(const char* text, const KNetSockAddr& from)
{
    if (yx_is(text, kYxPing)) {
        yx_np_lan_udp_sendto(from, "TESK1 PONG\n");
    } else if (yx_is(text, kYxBrowse)) {
        YxLanLobbyState s;
        if (yx_np_read_lan_state(&s) && !s.started)
            yx_np_lan_udp_sendto(from, yx_lan_beacon_text(s));
    } else if (yx_is(text, kYxJoin3) || yx_is(text, kYxJoin1)) {
        yx_lan_host_join(text, from);
    } else if (yx_is(text, kYxLeave3) || yx_is(text, kYxLeave1)) {
        yx_lan_host_leave(text, from);
    }
}

// The host announces its lobby to the whole network every two seconds until it starts.
void host_announce(const YxLanLobbyState& s)
{
    const uint32_t now = yx_now_ms();
    if (s.started || (g_lnch_lan_beacon_announce_ms != 0 && now - g_lnch_lan_beacon_announce_ms < kBeaconEveryMs))
        return;
    g_lnch_lan_beacon_announce_ms = now != 0 ? now : 1;
    knet_os_setsockopt_broadcast(g_lnch_lan_udp, 1);
    KNetSockAddr all{};
    knet_sockaddr_set(&all, yx_lan_broadcast_ipv4(), uint16_t(yx_np_lan_endpoint_port(s.endpoint.c_str())));
    yx_np_lan_udp_sendto(all, yx_lan_beacon_text(s));
}

}  // namespace

void yx_np_lan_udp_pump()
{
    KNetSockAddr host{};
    bool have_host = false;
    if (g_lnch_hosting_lan) {
        YxLanLobbyState s;
        if (!yx_np_read_lan_state(&s))
            return;
        if (yx_np_lan_udp_ensure(1, yx_np_lan_endpoint_port(s.endpoint.c_str())) == 0)
            return;
        host_announce(s);
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        if (yx_np_lan_udp_ensure(0, 0) == 0)
            return;
        have_host = yx_lan_endpoint_addr(g_lnch_lan_endpoint, &host);
        const uint32_t now = yx_now_ms();
        if (now - g_lnch_lan_join_pulse_ms >= kJoinPulseEveryMs) {
            g_lnch_lan_join_pulse_ms = now;
            if (have_host)
                yx_np_lan_udp_sendto(host, yx_lan_my_join(g_lnch_remote_lan_state.password));
        }
    } else {
        return;
    }
    for (int i = 0; i < kMaxDatagramsPerPump; ++i) {
        char buf[kYxLobbyRecvBytes + 1];
        KNetSockAddr from{};
        int would_block = 0;
        if (g_lnch_lan_udp == KNET_INVALID_SOCKET)
            return;
        const int n = knet_os_recvfrom(g_lnch_lan_udp, buf, kYxLobbyRecvBytes, &from, &would_block);
        if (n < 0)
            return;
        buf[n] = '\0';
        if (g_lnch_hosting_lan)
            host_datagram(buf, from);
        // Kicks, errors, updates and starts steer a joiner's lobby: only its host may send them.
        else if (g_lnch_remote_lan && have_host && knet_sockaddr_equal(&from, &host))
            yx_lan_joiner_datagram(buf);
    }
}
