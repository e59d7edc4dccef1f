// Round trips the lobby shows: a plain UDP probe between host and guest of the waiting room, a
// throw-away ICE agent that takes the match's path (its class is reported to the server), and a run
// of pings at every listed lobby's LAN and public endpoints.
#include <cstdio>
#include <cstring>

#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_ice_rtt.h"
#include "netplay/knet/knet_lan_beacon.h"
#include "netplay/knet/knet_rtt_probe.h"
#include "netplay/knet/knet_stun.h"
#include "netplay/lobby/psx_lobby_internal.h"

// Measures without blocking: each pump call does a little work and returns, so the pumps have to
// be called repeatedly. The UDP and ICE probes run only in the waiting room and both feed the
// per-seat maximum in g_lc.seat_rtt_ms, and a guest also sends its result as a signal. The ICE
// probe cannot open until valid TURN credentials have arrived, and it is rebuilt when the peer or
// the relay setting changes. The list run is independent of these: its start sends every ping, and
// its pump matches echoes to lobbies until all have answered or time is up.
uint32_t g_list_rtt_on_next_list = 0;
uint32_t g_list_rtt_active = 0;

namespace {

constexpr uint64_t kPingEveryMs = 2500;
constexpr uint64_t kIceLogEveryMs = 3000;
constexpr uint64_t kPathReportEveryMs = 10000;
constexpr uint64_t kListRunMs = 1500;
constexpr int kListPings = 160;
constexpr int kCandidatesPerLobby = 5;
constexpr int kLocalAddressesLooked = 16, kLocalPrivateUsed = 8, kIceBindLooked = 8;
constexpr uint16_t kStunDefaultPort = 3478;
constexpr size_t kEndpointChars = 64;

KNetRttProbe* g_rtt_probe = nullptr;
KNetIceRtt* g_ice_rtt = nullptr;
char g_ice_rtt_peer_id[40];
uint32_t g_ice_rtt_force_relay = 0;
uint64_t g_ice_rtt_last_log_ms = 0;
char g_ice_path_reported[16];
uint64_t g_ice_path_report_ms = 0;
int32_t s_last_report = -1;

KNetRttProbe* g_list_rtt_probe = nullptr;
uint64_t g_list_rtt_deadline_ms = 0;
uint32_t g_list_rtt_pend_active[kListPings];
uint64_t g_list_rtt_sent_ts[kListPings];
int32_t g_list_rtt_lobby_idx[kListPings];
int32_t g_list_rtt_pend_count = 0;

// Texts of the ICE probe's configuration, which the agent reads while it is created.
struct IceTexts {
    char stun_host[128];
    char turn_host[128];
    char turn_user[192];
    char turn_password[128];
    char bind[16];
};
IceTexts s_ice;

// The moment a launch is pending or match signalling runs, this turns false and the next pump
// closes its probe, leaving the sockets and signals to the match.
bool in_waiting_room()
{
    return g_lc.in_lobby != 0 && g_lc.launch_pending == 0 && g_lc.match_signalling == 0;
}

void send_rtt_report(int rtt_ms)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", rtt_ms);
    psx_lobby_send_signal(PSX_LOBBY_SIGNAL_RTT_REPORT, 0, text);
}

void lobby_ice_rtt_emit(const KNetIceSignal* signal, void*)
{
    if (signal != nullptr)
        psx_lobby_send_signal(int(signal->kind), signal->flag, signal->text);
}

bool turn_complete(const PsxLobbyTurnCredentials* t)
{
    return t->turn_host[0] != '\0' && t->username[0] != '\0' && t->password[0] != '\0';
}

// Opens the ICE probe toward the peer member; false when it cannot (yet).
bool open_ice_probe(const PsxLobbyTurnCredentials* turn, bool force_relay, const char* peer_id)
{
    // A relay-only probe has no path without a TURN host, user and password, so there is no point
    // in opening one.
    if (force_relay && !turn_complete(turn))
        return false;
    // Clears the texts of the previous probe, so a TURN login or bind address that is absent this
    // time reads as empty.
    s_ice = IceTexts{};
    KNetIceConfig config{};
    // The server's STUN host is preferred, with port 3478 when it gives none. Otherwise the
    // network library's default host and port are used together.
    if (turn->stun_host[0] != '\0') {
        lobby_copy(s_ice.stun_host, sizeof s_ice.stun_host, turn->stun_host);
        config.stun_port = uint16_t(turn->stun_port > 0 ? turn->stun_port : kStunDefaultPort);
    } else {
        KNetStunConfig fallback;
        knet_external_ipv4_config_init(&fallback);
        lobby_copy(s_ice.stun_host, sizeof s_ice.stun_host, fallback.host);
        config.stun_port = fallback.port;
    }
    if (turn_complete(turn)) {
        lobby_copy(s_ice.turn_host, sizeof s_ice.turn_host, turn->turn_host);
        lobby_copy(s_ice.turn_user, sizeof s_ice.turn_user, turn->username);
        lobby_copy(s_ice.turn_password, sizeof s_ice.turn_password, turn->password);
        config.turn_port = uint16_t(turn->turn_port > 0 ? turn->turn_port : kStunDefaultPort);
    }
    KNetIpv4Candidate local[kIceBindLooked];
    // The first enumerated address is used. If there is none, the bind text stays empty.
    if (knet_ipv4_enumerate(local, kIceBindLooked) > 0)
        lobby_copy(s_ice.bind, sizeof s_ice.bind, local[0].address);
    // The configuration holds pointers into s_ice, not copies, so s_ice must not change until the
    // open call below returns.
    config.stun_host = s_ice.stun_host;
    config.turn_host = s_ice.turn_host;
    config.turn_user = s_ice.turn_user;
    config.turn_password = s_ice.turn_password;
    config.bind_address = s_ice.bind;
    config.local_port = 0;
    // Deriving the role from is_host gives host and guest opposite roles without any negotiation.
    config.offerer = g_lc.is_host != 0 ? 1 : 0;
    config.force_relay = force_relay ? 1 : 0;
    if (knet_ice_rtt_open(&g_ice_rtt, &config, lobby_ice_rtt_emit, nullptr) != 0)
        return false;
    // Remembered so the pump can notice that the peer or the relay setting no longer matches the
    // running probe.
    lobby_copy(g_ice_rtt_peer_id, sizeof g_ice_rtt_peer_id, peer_id);
    g_ice_rtt_force_relay = force_relay ? 1 : 0;
    std::fprintf(stderr, "psx_lobby: ICE RTT probe start (controlling=%d force_relay=%d)\n", int(g_lc.is_host),
                 force_relay ? 1 : 0);
    std::fflush(stderr);
    return true;
}

// Also forgets the last reported path, so the next probe reports its class at once even if it is
// the same one.
void close_ice_probe()
{
    knet_ice_rtt_close(&g_ice_rtt);
    g_ice_rtt_peer_id[0] = '\0';
    g_ice_rtt_force_relay = 0;
    g_ice_rtt_last_log_ms = 0;
    g_ice_path_reported[0] = '\0';
    g_ice_path_report_ms = 0;
}

// Reduces ICE candidate types to what is reported. Any other text gives nullptr, and report_path
// then sends nothing.
const char* path_class(const char* path)
{
    if (std::strcmp(path, "host") == 0 || std::strcmp(path, "srflx") == 0 || std::strcmp(path, "prflx") == 0)
        return "direct";
    if (std::strcmp(path, "relay") == 0)
        return "relay";
    if (std::strcmp(path, "failed") == 0)
        return "fail";
    return nullptr;
}

void report_path(const char* path)
{
    const char* cls = path_class(path);
    // A path describes one pair of players, so it is reported only when the lobby has exactly two
    // members.
    if (cls == nullptr || g_lc.member_count != 2)
        return;
    const uint64_t now = lobby_now_ms();
    // A changed class goes out at once, an unchanged one every 10 seconds. After "direct" at 50000
    // ms, another "direct" is held back at 59999 and sent at 60000, but "relay" at 51000 is sent
    // immediately.
    if (std::strcmp(cls, g_ice_path_reported) == 0 && now - g_ice_path_report_ms <= kPathReportEveryMs - 1)
        return;
    char msg[96];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "path_report");
    lobby_json_str(&out, "path", cls);
    if (lobby_json_end(&out))
        lobby_queue(msg);
    lobby_copy(g_ice_path_reported, sizeof g_ice_path_reported, cls);
    g_ice_path_report_ms = now != 0 ? now : 1;
    std::fprintf(stderr, "psx_lobby: path_report %s (telemetry)\n", cls);
    std::fflush(stderr);
}

bool same_subnet24(const char* a, const char* b)
{
    // The first three dotted parts, with their dots.
    int dots = 0;
    for (size_t i = 0; a[i] != '\0' && b[i] != '\0'; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == '.' && ++dots == 3)
            return true;
    }
    return false;
}

// Up to five distinct endpoints to ping for a listed lobby, most likely to answer first.
int list_candidates(const PsxLobbyListEntry& e, char out[kCandidatesPerLobby][kEndpointChars])
{
    int n = 0;
    // Ignores empty texts, repeats and anything past the fifth entry, so the blocks below may
    // offer the same endpoint twice. The order in which they run is the priority.
    const auto add = [&](const char* ep) {
        if (n >= kCandidatesPerLobby || ep == nullptr || ep[0] == '\0')
            return;
        for (int i = 0; i < n; ++i)
            if (std::strcmp(out[i], ep) == 0)
                return;
        lobby_copy(out[n++], kEndpointChars, ep);
    };
    char heard[kEndpointChars];
    // An address heard from the lobby's own LAN beacon comes first, provided it carries a port.
    if (KNetLanBeacon* listener = lobby_lan_listener())
        if (knet_lan_beacon_lookup(listener, e.lobby_id, heard, sizeof heard) == 1 && endpoint_has_port(heard))
            add(heard);
    KNetIpv4Candidate local[kLocalAddressesLooked];
    const int found = knet_ipv4_enumerate(local, kLocalAddressesLooked);
    char privates[kLocalPrivateUsed][16];
    int private_count = 0;
    for (int i = 0; i < found && i < kLocalAddressesLooked && private_count < kLocalPrivateUsed; ++i)
        if (host_is_private_ipv4(local[i].address))
            lobby_copy(privates[private_count++], sizeof privates[0], local[i].address);
    for (int i = 0; i < e.lan_count; ++i)
        if (endpoint_is_private_ipv4(e.lan_endpoints[i]))
            for (int k = 0; k < private_count; ++k)
                if (same_subnet24(e.lan_endpoints[i], privates[k]))
                    add(e.lan_endpoints[i]);
    // The remaining private endpoints follow, since a routed network may still reach them. Those
    // added above are dropped as repeats.
    for (int i = 0; i < e.lan_count; ++i)
        if (endpoint_is_private_ipv4(e.lan_endpoints[i]))
            add(e.lan_endpoints[i]);
    if (endpoint_has_port(e.host_endpoint))
        add(e.host_endpoint);
    return n;
}

}  // namespace

void lobby_rtt_close()
{
    knet_rtt_probe_close(&g_rtt_probe);
}

// Drops accept_signals only when neither a launch nor match signalling is in progress. Callers
// that end either state must clear its flag first.
void lobby_close_waiting_room_probes()
{
    close_ice_probe();
    if (g_lc.launch_pending == 0 && g_lc.match_signalling == 0)
        g_lc.accept_signals = 0;
    lobby_rtt_close();
}

// Returns the index of the first member with an id other than the local one, or -1. While the
// local id is still unknown, the first member with an id is taken.
int lobby_other_member()
{
    for (int i = 0; i < g_lc.member_count; ++i) {
        const char* id = g_lc.members[i].player_id;
        if (id[0] != '\0' && (g_lc.player_id[0] == '\0' || std::strcmp(id, g_lc.player_id) != 0))
            return i;
    }
    return -1;
}

void lobby_rtt_ensure()
{
    if (g_rtt_probe == nullptr) {
        // A guest in a lobby of more than two slots passes an empty bind text instead of its
        // chosen one; the host and two-player guests use local_bind.
        const bool ephemeral = g_lc.is_host == 0 && g_lc.join.max_slots > 2;
        if (knet_rtt_probe_open(&g_rtt_probe, ephemeral ? "" : g_lc.local_bind) != 0) {
            g_rtt_probe = nullptr;
            return;
        }
    }
    // Runs on each call, so a peer endpoint that arrives late is picked up without reopening the
    // socket. Only a guest may fall back to the host's endpoint; with neither known, the peer is
    // left as it was.
    if (endpoint_has_port(g_lc.join.peer))
        knet_rtt_probe_set_peer(g_rtt_probe, g_lc.join.peer);
    else if (g_lc.is_host == 0 && endpoint_has_port(g_lc.join.host_endpoint))
        knet_rtt_probe_set_peer(g_rtt_probe, g_lc.join.host_endpoint);
}

void lobby_rtt_pump()
{
    // The plain UDP probe has no use when traffic goes through the server relay, nor outside the
    // waiting room.
    if (!in_waiting_room() || lobby_using_server_relay()) {
        lobby_rtt_close();
        return;
    }
    lobby_rtt_ensure();
    if (g_rtt_probe == nullptr)
        return;
    int rtt = -1;
    if (knet_rtt_probe_pump(g_rtt_probe, &rtt) == 1) {
        const int other = lobby_other_member();
        // A result counts only if there is a member to credit it to. The guest passes its figure
        // on as a signal; the host just records it.
        if (other >= 0 && rtt >= 0) {
            lobby_seat_rtt_raise(other, rtt);
            if (g_lc.is_host == 0)
                send_rtt_report(rtt);
        }
    }
    const uint64_t now = lobby_now_ms();
    // Pings are at least 2500 ms apart: one sent at 10000 allows the next at 12500. A reset sets
    // next_ping_ms to 0, so a new lobby is pinged as soon as its peer is known.
    if (now >= g_lc.next_ping_ms && knet_rtt_probe_peer_known(g_rtt_probe) == 1) {
        knet_rtt_probe_ping(g_rtt_probe);
        g_lc.next_ping_ms = now + kPingEveryMs;
    }
}

// Runs in stages, returning early until each is met: a waiting room with two members, valid TURN
// credentials, a known peer, an open probe. Only then are signals and measurements handled.
void lobby_ice_rtt_pump()
{
    if (!in_waiting_room() || g_lc.member_count < 2) {
        close_ice_probe();
        if (g_lc.launch_pending == 0 && g_lc.match_signalling == 0)
            g_lc.accept_signals = 0;
        return;
    }
    const PsxLobbyTurnCredentials* turn = psx_lobby_turn_credentials();
    if (turn->valid == 0) {
        // One request at a time: while an answer is pending, later calls just wait.
        if (!lobby_turn_pending() && psx_lobby_connected() != 0)
            lobby_queue_turn_request();
        return;
    }
    const bool force_relay = g_lc.match_caps.valid != 0 && g_lc.match_caps.force_turn != 0;
    const int other = lobby_other_member();
    if (other < 0) {
        lobby_close_waiting_room_probes();
        return;
    }
    const char* peer_id = g_lc.members[other].player_id;
    g_lc.accept_signals = 1;
    // The probe belongs to one peer and one relay setting. When either changes, the queued signals
    // are discarded too, since they were meant for the old agent and would confuse the new one.
    if (g_ice_rtt != nullptr &&
        (std::strcmp(g_ice_rtt_peer_id, peer_id) != 0 || g_ice_rtt_force_relay != (force_relay ? 1u : 0u))) {
        close_ice_probe();
        psx_lobby_clear_signals();
    }
    if (g_ice_rtt == nullptr && !open_ice_probe(turn, force_relay, peer_id))
        return;
    int type = 0, flag = 0;
    static KNetIceSignal signal;
    // Every waiting signal is handed over before the agent is pumped, so it works with the peer's
    // latest candidates.
    while (psx_lobby_poll_signal(&type, &flag, signal.text, sizeof signal.text) == 1) {
        signal.kind = knet_ice_signal_kind_received(uint32_t(type));
        signal.flag = uint8_t(flag);
        knet_ice_rtt_push_signal(g_ice_rtt, &signal);
    }
    knet_ice_rtt_pump(g_ice_rtt);
    const int rtt = knet_ice_rtt_ms(g_ice_rtt);
    if (rtt >= 0) {
        lobby_seat_rtt_raise(other, rtt);
        // Unlike the UDP pump, which reports each reply, this runs on every call with the same
        // figure, so only a changed value is sent.
        if (g_lc.is_host == 0 && rtt != s_last_report) {
            send_rtt_report(rtt);
            s_last_report = rtt;
        }
    }
    char path[16];
    knet_ice_rtt_selected_path(g_ice_rtt, path, sizeof path);
    const uint64_t now = lobby_now_ms();
    if (now - g_ice_rtt_last_log_ms > kIceLogEveryMs - 1) {
        std::fprintf(stderr, "psx_lobby: ICE RTT state=%s path=%s rtt=%d\n",
                     knet_ice_state_name(knet_ice_rtt_state(g_ice_rtt)), path, rtt);
        std::fflush(stderr);
        g_ice_rtt_last_log_ms = now;
    }
    report_path(path);
}

// Ends a run but leaves the round trips already written to the list entries.
void lobby_list_rtt_close()
{
    knet_rtt_probe_close(&g_list_rtt_probe);
    g_list_rtt_active = 0;
    g_list_rtt_pend_count = 0;
    g_list_rtt_deadline_ms = 0;
}

// Pings the candidates of the listed lobbies in one burst. A nonzero reset forgets earlier results
// and measures all again; zero skips entries that already have one.
void lobby_list_rtt_start(int reset)
{
    lobby_list_rtt_close();
    if (g_lc.lobby_count == 0)
        return;
    // Takes in waiting beacons first, so that list_candidates can find addresses heard just now.
    if (KNetLanBeacon* listener = lobby_lan_listener())
        knet_lan_beacon_listen_pump(listener);
    if (knet_rtt_probe_open(&g_list_rtt_probe, "") != 0) {
        g_list_rtt_probe = nullptr;
        return;
    }
    for (int i = 0; i < g_lc.lobby_count; ++i) {
        PsxLobbyListEntry& e = g_lc.lobbies[i];
        if (reset != 0)
            e.rtt_ms = -1;
        else if (e.rtt_ms >= 0)
            continue;
        char candidates[kCandidatesPerLobby][kEndpointChars];
        const int n = list_candidates(e, candidates);
        // The table holds 160 pings, enough for 32 lobbies with five candidates each. Lobbies
        // beyond that get no ping in this run and keep their value.
        for (int c = 0; c < n && g_list_rtt_pend_count < kListPings; ++c) {
            uint64_t stamp = 0;
            // One socket serves all candidates by switching its peer before each ping. A candidate
            // that cannot be set or pinged takes no table entry, so the pump never waits for it.
            if (knet_rtt_probe_set_peer(g_list_rtt_probe, candidates[c]) != 0 ||
                knet_rtt_probe_ping_ts(g_list_rtt_probe, &stamp) != 0)
                continue;
            g_list_rtt_pend_active[g_list_rtt_pend_count] = 1;
            g_list_rtt_sent_ts[g_list_rtt_pend_count] = stamp;
            g_list_rtt_lobby_idx[g_list_rtt_pend_count] = i;
            ++g_list_rtt_pend_count;
        }
    }
    // With nothing sent, the run ends here instead of idling until the deadline.
    if (g_list_rtt_pend_count == 0) {
        lobby_list_rtt_close();
        return;
    }
    g_list_rtt_active = 1;
    g_list_rtt_deadline_ms = lobby_now_ms() + kListRunMs;
}

void lobby_list_rtt_pump()
{
    if (g_list_rtt_active == 0 || g_list_rtt_probe == nullptr)
        return;
    int rtt = -1;
    uint64_t echo = 0;
    while (knet_rtt_probe_pump_ex(g_list_rtt_probe, &rtt, &echo) == 1) {
        int entry = -1;
        // The echoed stamp is the only link from a reply to its ping; an echo without an active
        // entry is ignored.
        for (int p = 0; p < g_list_rtt_pend_count && entry < 0; ++p)
            if (g_list_rtt_pend_active[p] != 0 && g_list_rtt_sent_ts[p] == echo)
                entry = g_list_rtt_lobby_idx[p];
        if (entry < 0)
            continue;
        // The first reply wins, so a lobby shows its quickest candidate to answer. The bounds
        // check covers a list that shrank during the run.
        if (entry < g_lc.lobby_count && g_lc.lobbies[entry].rtt_ms < 0)
            g_lc.lobbies[entry].rtt_ms = rtt;
        // Retires the lobby's other candidates too. If three were pinged and one answers in 12 ms,
        // the remaining two neither hold the run open nor replace the 12.
        for (int p = 0; p < g_list_rtt_pend_count; ++p)
            if (g_list_rtt_lobby_idx[p] == entry)
                g_list_rtt_pend_active[p] = 0;
    }
    bool waiting = false;
    for (int p = 0; p < g_list_rtt_pend_count; ++p)
        waiting = waiting || g_list_rtt_pend_active[p] != 0;
    // Unanswered lobbies keep -1 once the 1500 ms are over.
    if (!waiting || lobby_now_ms() >= g_list_rtt_deadline_ms)
        lobby_list_rtt_close();
}

// Keeps the largest round trip seen for the seat, whichever probe found it: 40, 55, 48 leaves 55.
// The unmeasured value -1 gives way to any real result.
void lobby_seat_rtt_raise(int member_index, int rtt_ms)
{
    const int slot = g_lc.members[member_index].slot;
    if (slot >= 0 && slot < PSX_LOBBY_MAX_MEMBERS && rtt_ms > g_lc.seat_rtt_ms[slot])
        g_lc.seat_rtt_ms[slot] = rtt_ms;
}
