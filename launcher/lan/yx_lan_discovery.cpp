// Finding LAN lobbies: a browse window that broadcasts a browse datagram to every lobby port and
// collects the beacons hosts answer with, the lobby file of a host in this working folder, and the
// launcher's lobby list (online lobbies first, then LAN ones).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/lobby/psx_lobby.h"

// Runs LAN browsing as a timed window over one non-blocking socket and keeps what it finds in a
// small table keyed by endpoint. Starting a window sends the requests; repeated pump calls then
// read the replies into the table and close the socket once the deadline has passed. This flag
// asks the pump to add the lobby file's entry at that point, so beacons get the first chance to
// describe the same lobby. The list calls drop stale entries and place the table after the online
// rows, falling back to the lobby file when the table is empty.
bool g_lan_browse_file_pending = false;

namespace {

constexpr int kMaxDiscovered = 16;
constexpr uint32_t kExpiryMs = 8000;
constexpr uint32_t kHostWindowMs = 200;
constexpr uint32_t kBrowserWindowMs = 300;
constexpr const char* kBrowse = "TESK1 BROWSE\n";

struct YxLanDiscoveredLobby {
    std::string key;  // sender address:port, or the lobby file's endpoint
    std::string name, game;
    int occupied = 0;
    int seat_count = 2;
    int password = 0;
    int rtt_ms = -1;
    int delay = 2, prediction = 4, rollback = 1;
    uint32_t session_counter = 1;
    uint32_t last_seen = 0;
};

YxLanDiscoveredLobby g_lnch_lan_discovered[kMaxDiscovered];
int g_lnch_lan_discovered_n = 0;
KNetSocket g_lan_browse_sock = KNET_INVALID_SOCKET;
// Start of the window: the deadline is counted from it, and so is each beacon's round-trip time.
uint32_t g_lan_browse_t0 = 0;
uint32_t g_lan_browse_deadline = 0;
int g_lnch_lan_latency_ms = -1;

// Keys stay unique: a known key is overwritten in place and keeps its list position, a new one is
// appended, and a full table gives up its least recently seen entry.
void add_discovered(const YxLanDiscoveredLobby& e)
{
    if (e.key.empty())
        return;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (g_lnch_lan_discovered[i].key == e.key) {
            g_lnch_lan_discovered[i] = e;
            return;
        }
    if (g_lnch_lan_discovered_n < kMaxDiscovered) {
        g_lnch_lan_discovered[g_lnch_lan_discovered_n++] = e;
        return;
    }
    int oldest = 0;
    const uint32_t now = yx_now_ms();
    // Ages are compared as unsigned differences from now, which stay correct when the millisecond
    // counter wraps.
    for (int i = 1; i < kMaxDiscovered; ++i)
        if (now - g_lnch_lan_discovered[i].last_seen > now - g_lnch_lan_discovered[oldest].last_seen)
            oldest = i;
    g_lnch_lan_discovered[oldest] = e;
}

void prune()
{
    const uint32_t now = yx_now_ms();
    int kept = 0;
    // Compacts in place and keeps the order; kept cannot pass i, so no unread entry is
    // overwritten.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (now - g_lnch_lan_discovered[i].last_seen <= kExpiryMs)
            g_lnch_lan_discovered[kept++] = g_lnch_lan_discovered[i];
    g_lnch_lan_discovered_n = kept;
}

YxLanDiscoveredLobby from_file(const YxLanLobbyState& s, int rtt)
{
    YxLanDiscoveredLobby e;
    e.key = s.endpoint;
    e.name = s.lobby_name.empty() ? "LAN Lobby" : s.lobby_name;
    e.game = s.game.empty() ? "PSX" : s.game;
    e.occupied = yx_np_lan_occupied_seats(s);
    e.seat_count = std::max(s.seat_count, kYxLanMinSeats);
    e.password = s.password.empty() ? 0 : 1;
    e.rtt_ms = rtt;
    // These three options come from this launcher's current settings, not from the lobby file's
    // state.
    e.delay = g_lnch_lobby_input_delay;
    e.prediction = g_lnch_lobby_input_prediction;
    e.rollback = g_lnch_rollback;
    e.session_counter = s.session_counter != 0 ? s.session_counter : 1;
    e.last_seen = yx_now_ms();
    return e;
}

void close_browse()
{
    knet_os_socket_destroy(&g_lan_browse_sock);
    g_lan_browse_sock = KNET_INVALID_SOCKET;
    g_lan_browse_deadline = g_lan_browse_t0 = 0;
}

// Joins the address the datagram came from with the port the beacon advertises, so the host part
// of the advertised endpoint is not used. An endpoint ending in ":7001" gives port 7001; one
// ending in ":70000" is out of range and gives the base port.
std::string beacon_key(const KNetSockAddr& from, const YxLanBeacon& b)
{
    const char* colon = std::strrchr(b.endpoint.c_str(), ':');
    const long long p = colon != nullptr ? yx_lead_number(colon + 1) : 0;
    const int port = p >= 1 && p <= 65535 ? int(p) : yx_np_lan_port_base();
    in_addr a{};
    a.s_addr = htonl(knet_sockaddr_ipv4(&from));
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr)
        return b.endpoint;
    return std::string(text) + ":" + std::to_string(port);
}

bool file_visible(YxLanLobbyState* s) { return yx_lan_read_file_state(s) && !s->started; }

}  // namespace

bool yx_np_lan_browse_open() { return g_lan_browse_sock != KNET_INVALID_SOCKET; }

void yx_np_lan_browse_start(uint32_t window_ms)
{
    // A call during an open window changes nothing: the running window keeps its socket and
    // deadline.
    if (yx_np_lan_browse_open() || knet_os_startup() != 0)
        return;
    KNetSocket s = knet_os_socket_create_dgram();
    if (s == KNET_INVALID_SOCKET)
        return;
    KNetSockAddr any{};
    knet_sockaddr_set(&any, INADDR_ANY, 0);
    if (knet_os_set_nonblocking(s) != 0 || knet_os_setsockopt_broadcast(s, 1) != 0 || knet_os_bind(s, &any) != 0) {
        knet_os_socket_destroy(&s);
        return;
    }
    for (int i = 0; i < kYxLanPortCount; ++i) {
        KNetSockAddr to{};
        knet_sockaddr_set(&to, yx_lan_broadcast_ipv4(), uint16_t(yx_np_lan_port_base() + i));
        knet_os_sendto(s, kBrowse, std::strlen(kBrowse), &to);
    }
    // Published after setup has succeeded, so an open browse socket is already bound and
    // non-blocking.
    g_lan_browse_sock = s;
    g_lan_browse_t0 = yx_now_ms();
    g_lan_browse_deadline = g_lan_browse_t0 + window_ms;
}

void yx_np_lan_browse_pump()
{
    if (!yx_np_lan_browse_open())
        return;
    for (;;) {
        // The extra byte leaves room for the terminator after a datagram of full length.
        char buf[kYxBrowseRecvBytes + 1];
        KNetSockAddr from{};
        int would_block = 0;
        const int n = knet_os_recvfrom(g_lan_browse_sock, buf, kYxBrowseRecvBytes, &from, &would_block);
        // A negative result ends the draining, whether the queue is empty or the read failed; an
        // empty datagram does not.
        if (n < 0)
            break;
        buf[n] = '\0';
        YxLanBeacon b;
        if (!yx_lan_parse_beacon(buf, &b))
            continue;
        YxLanDiscoveredLobby e;
        e.key = beacon_key(from, b);
        e.name = b.name;
        e.game = b.game;
        e.occupied = b.occupied;
        e.seat_count = b.seat_count;
        e.password = b.password;
        // Measured up to the moment the pump reads the beacon, so the time between pump calls is
        // included.
        e.rtt_ms = int(yx_now_ms() - g_lan_browse_t0);
        e.delay = b.delay;
        e.prediction = b.prediction;
        e.rollback = b.rollback;
        e.session_counter = b.session_counter;
        e.last_seen = yx_now_ms();
        add_discovered(e);
    }
    // The signed difference survives a counter wrap: with a deadline of 5 and now at 4294967290 it
    // is 11, so the window is still open.
    if (int32_t(g_lan_browse_deadline - yx_now_ms()) > 0)
        return;
    close_browse();
    prune();
    if (g_lan_browse_file_pending) {
        g_lan_browse_file_pending = false;
        // Hosting or joining may have begun while the window was open; the file entry is then not
        // added.
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan)
            yx_np_lan_file_promote_without_rtt();
    }
}

void yx_np_lan_file_promote_without_rtt()
{
    YxLanLobbyState s;
    if (!file_visible(&s))
        return;
    g_lnch_lan_latency_ms = -1;
    // A beacon already stored under this endpoint is kept, because the file entry would replace
    // its measured latency with -1.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (!s.endpoint.empty() && g_lnch_lan_discovered[i].key == s.endpoint)
            return;
    add_discovered(from_file(s, -1));
}

void yx_np_lan_rescan()
{
    if (g_lnch_hosting_lan) {
        g_lnch_lan_latency_ms = 0;
        yx_np_lan_browse_start(kHostWindowMs);
        YxLanLobbyState s;
        if (file_visible(&s))
            add_discovered(from_file(s, 0));
    } else if (!g_lnch_joined_lan) {
        // Set before the pump runs, since the pump is what consumes it. If no socket could be
        // opened, no pump would get that far, so the flag is taken back and the file is used at
        // once.
        g_lan_browse_file_pending = true;
        yx_np_lan_browse_start(kBrowserWindowMs);
        if (yx_np_lan_browse_open()) {
            yx_np_lan_browse_pump();
        } else {
            g_lan_browse_file_pending = false;
            yx_np_lan_file_promote_without_rtt();
        }
    }
}

int32_t yx_np_lan_list_visible()
{
    YxLanLobbyState s;
    return file_visible(&s) ? 1 : 0;
}

// Takes over the host's delay, prediction and rollback for the first entry with this endpoint; an
// unknown endpoint leaves the current options alone.
void yx_lan_adopt_discovered_options(const std::string& endpoint)
{
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (g_lnch_lan_discovered[i].key == endpoint) {
            g_lnch_lobby_input_delay = g_lnch_lan_discovered[i].delay;
            g_lnch_lobby_input_prediction = g_lnch_lan_discovered[i].prediction;
            g_lnch_rollback = g_lnch_lan_discovered[i].rollback;
            return;
        }
}

int32_t yx_np_list_count()
{
    prune();
    const int online = psx_lobby_list_count();
    // The lobby file adds a row when the table is empty: 3 online and 2 discovered make 5, while 3
    // online and a visible file make 4.
    if (g_lnch_lan_discovered_n > 0)
        return online + g_lnch_lan_discovered_n;
    return online + yx_np_lan_list_visible();
}

int32_t yx_np_list_get(int32_t index, KeelLauncherCNetplayLobby* row)
{
    if (row == nullptr)
        return 0;
    const int online = psx_lobby_list_count();
    if (index < online) {
        PsxLobbyListEntry e{};
        if (psx_lobby_list_get(index, &e) == 0)
            return 0;
        yx_copy_text(row->id, sizeof row->id, e.lobby_id);
        yx_copy_text(row->name, sizeof row->name, e.name);
        yx_copy_text(row->game, sizeof row->game, e.game_name);
        yx_copy_text(row->extra, sizeof row->extra, e.game_version);
        row->players = e.player_count;
        row->max_players = e.max_slots;
        row->locked = e.has_password != 0 ? 1 : 0;
        row->latency_ms = e.rtt_ms;
        return 1;
    }
    prune();
    // LAN rows follow the online ones: with 3 online lobbies, index 4 is LAN row 1.
    const int lan = index - online;
    // Shared by both LAN sources, so their ids carry the same "lan:" prefix and an unnamed lobby
    // shows as "LAN - Lobby".
    auto fill = [row](const std::string& key, const std::string& name, const std::string& game) {
        yx_copy_text(row->id, sizeof row->id, ("lan:" + key).c_str());
        yx_copy_text(row->name, sizeof row->name, ("LAN - " + (name.empty() ? std::string("Lobby") : name)).c_str());
        yx_copy_text(row->game, sizeof row->game, game.empty() ? "PSX" : game.c_str());
    };
    if (g_lnch_lan_discovered_n > 0) {
        if (lan >= g_lnch_lan_discovered_n)
            return 0;
        const YxLanDiscoveredLobby& e = g_lnch_lan_discovered[lan];
        fill(e.key, e.name, e.game);
        row->extra[0] = '\0';
        row->players = e.occupied;
        row->max_players = e.seat_count;
        row->locked = e.password;
        row->latency_ms = e.rtt_ms;
        return 1;
    }
    YxLanLobbyState s;
    // The file describes a single lobby, so 0 is the one valid LAN index here, matching the count.
    if (lan != 0 || !file_visible(&s))
        return 0;
    fill(s.endpoint, s.lobby_name, s.game);
    row->players = yx_np_lan_occupied_seats(s);
    row->max_players = kYxLanMinSeats;
    row->locked = s.password.empty() ? 0 : 1;
    row->latency_ms = g_lnch_hosting_lan ? 0 : g_lnch_lan_latency_ms;
    return 1;
}
