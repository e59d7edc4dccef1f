// Host advertising: a new host learns the endpoint guests can reach (its public UDP mapping by STUN,
// or the endpoint the server gave) and tells the server. Also the beacons' pump (a host publishes,
// everyone else listens, and a new beacon measures the list's unmeasured lobbies) and the services
// a connection closes.
#include <cstdio>
#include <cstring>

#include "netplay/knet/knet_lan_beacon.h"
#include "netplay/knet/knet_stun.h"
#include "netplay/lobby/psx_lobby_internal.h"

// Runs a new host's advertising as one pass per start. lobby_host_adv_start arms it with a
// deadline, and repeated calls of lobby_host_adv_pump carry it from pending to done; losing the
// host role or lobby_host_adv_stop makes it idle again. The pass first waits briefly for TURN
// credentials, since they may name the STUN server that stun_discover asks first. The endpoint
// found is stored in the shared g_lc.join and sent to the server from there.
uint32_t g_host_adv_state = 0;
uint64_t g_host_adv_deadline_ms = 0;

namespace {

constexpr uint64_t kTurnWaitMs = 500;
constexpr int kStunAttempts = 4;
constexpr int kDefaultBindPort = 7777;
constexpr size_t kEndpointChars = 64;

enum : uint32_t { kAdvIdle = 0, kAdvPending = 1, kAdvDone = 2 };

bool turn_valid()
{
    return psx_lobby_turn_credentials()->valid != 0;
}

// Tries four STUN queries for the host's public mapping; a public one becomes the host endpoint.
void stun_discover()
{
    lobby_rtt_close();  // it may hold the bind port
    int port = endpoint_port(g_lc.local_bind);
    if (port <= 0 || port > 65535)
        port = kDefaultBindPort;
    char any_bind[kEndpointChars];
    std::snprintf(any_bind, sizeof any_bind, "0.0.0.0:%d", port);
    const PsxLobbyTurnCredentials* turn = psx_lobby_turn_credentials();
    const bool lobby_stun = turn->valid != 0 && turn->stun_host[0] != '\0';
    int last = -1;
    bool found = false;
    const char* stun_shown = "(default)";
    // Attempts 0 and 1 ask the lobby's STUN server when one is known, 2 and 3 the default one;
    // without a lobby server all four use the default. Even attempts bind to the host's own
    // address, odd ones to any address on the same port.
    for (int attempt = 0; attempt < kStunAttempts && !found; ++attempt) {
        KNetStunConfig config;
        knet_external_ipv4_config_init(&config);
        stun_shown = "(default)";
        if (attempt < 2 && lobby_stun) {
            config.host = turn->stun_host;
            config.port = uint16_t(turn->stun_port > 0 ? turn->stun_port : 3478);
            stun_shown = turn->stun_host;
        }
        const char* bind = attempt % 2 == 0 ? g_lc.local_bind : any_bind;
        char mapped[kEndpointChars];
        last = knet_external_udp_endpoint_discover(&config, bind, mapped, sizeof mapped);
        if (last != 0)
            continue;
        // Guests elsewhere cannot reach a private mapping, so it counts as a failed attempt.
        // host_endpoint is overwritten only by a public one and otherwise keeps what the server
        // gave.
        if (endpoint_is_public_ipv4(mapped)) {
            lobby_copy(g_lc.join.host_endpoint, sizeof g_lc.join.host_endpoint, mapped);
            found = true;
        } else {
            std::fprintf(stderr, "psx_lobby: STUN mapped private %s (bind=%s stun=%s) — retrying\n", mapped, bind,
                         stun_shown);
            last = -1;
        }
    }
    if (!found) {
        const char* ep = g_lc.join.host_endpoint;
        std::fprintf(stderr, "psx_lobby: STUN advertise failed (%d) — keeping %s%s\n", last,
                     ep[0] != '\0' ? ep : "(none)",
                     endpoint_is_public_ipv4(ep) ? "" : " (use LAN beacon for local list RTT)");
    }
    lobby_rtt_ensure();
}

}  // namespace

void lobby_host_adv_start()
{
    g_host_adv_state = kAdvPending;
    g_host_adv_deadline_ms = lobby_now_ms() + kTurnWaitMs;
    // The beacon needs only the lobby id and the local bind address, so it need not wait for STUN;
    // the lobby id must be stored before this call.
    lobby_lan_beacon_publish_update();
}

void lobby_host_adv_stop()
{
    g_host_adv_state = kAdvIdle;
    g_host_adv_deadline_ms = 0;
}

void lobby_host_adv_pump()
{
    if (g_host_adv_state != kAdvPending)
        return;
    if (!lobby_hosting()) {
        lobby_host_adv_stop();
        return;
    }
    if (lobby_using_server_relay()) {
        g_host_adv_state = kAdvDone;
        return;
    }
    // Stays pending for the next pump until credentials are valid or 500 ms have passed; after
    // that the pass runs without them.
    if (!turn_valid() && lobby_now_ms() < g_host_adv_deadline_ms)
        return;
    if (g_lc.local_bind[0] == '\0') {
        g_host_adv_state = kAdvDone;
        return;
    }
    // A loopback host endpoint skips STUN and is sent to the server unchanged.
    if (!(g_lc.join.host_endpoint[0] != '\0' && endpoint_is_loopback(g_lc.join.host_endpoint)))
        stun_discover();
    lobby_lan_beacon_publish_update();
    g_host_adv_state = kAdvDone;
    if (g_lc.join.host_endpoint[0] != '\0') {
        char msg[384];
        LobbyJsonOut out;
        lobby_json_begin(&out, msg, sizeof msg, "set_host_endpoint");
        lobby_json_str(&out, "host_endpoint", g_lc.join.host_endpoint);
        if (lobby_json_end(&out))
            lobby_send_request(msg);
        std::fprintf(stderr, "psx_lobby: advertised host_endpoint=%s (LAN via local beacon)\n",
                     g_lc.join.host_endpoint);
    }
}

void lobby_lan_beacon_pump()
{
    if (g_lc.in_lobby != 0 && g_lc.is_host != 0) {
        if (g_lc.launch_pending != 0) {
            lobby_lan_publisher_close();
            return;
        }
        lobby_lan_beacon_publish_tick();
        return;
    }
    lobby_lan_publisher_close();
    KNetLanBeacon* listener = lobby_lan_listener();
    if (listener == nullptr || knet_lan_beacon_listen_pump(listener) <= 0)
        return;
    if (g_lc.lobby_count == 0 || g_list_rtt_active != 0)
        return;
    // One unmeasured lobby is enough to start a measurement, so the search ends at the first.
    for (int i = 0; i < g_lc.lobby_count; ++i)
        if (g_lc.lobbies[i].rtt_ms < 0) {
            lobby_list_rtt_start(0);
            return;
        }
}

void lobby_close_services()
{
    lobby_close_waiting_room_probes();
    lobby_rtt_close();
    lobby_list_rtt_close();
    lobby_lan_beacons_close();
    lobby_host_adv_stop();
    g_list_rtt_on_next_list = 0;
    // A pending launch keeps its signalling flags when the connection closes; otherwise the next
    // connection starts without them.
    if (g_lc.launch_pending == 0) {
        g_lc.match_signalling = 0;
        g_lc.accept_signals = 0;
    }
}
