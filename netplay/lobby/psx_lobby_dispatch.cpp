// What the lobby client does with each message of the lobby server: one NUL-terminated JSON text at
// a time, applied to the client's state as it arrives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/lobby/psx_lobby_internal.h"

namespace {

// Turns server messages into changes of the shared record g_lc. lobby_dispatch picks a handler by
// the message's "op", and the handler writes the fields directly. Messages about a lobby follow a
// fixed order: role, endpoints and counts are stored first, then fill_peer_bind_from_join derives
// the session's addresses from them, and parse_slots_array rebuilds the seats. Handlers also steer
// the client's other services: a created lobby starts host advertising, a list may start
// round-trip measurements, and an accepted launch shuts the waiting room's probes and opens the
// signal queue.
constexpr size_t kOpChars = 32;
constexpr size_t kListObject = 1535, kSlotObject = 767, kOfferObject = 511;
constexpr size_t kJoinedLanChars = 256;

const char* const kJoinRefusals[] = {"bad_password", "full",           "gone",          "already_in_lobby",
                                     "lobby_limit",  "version_mismatch", "game_mismatch", "disc_mismatch"};

const char* skip_space(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    return p;
}

// The first "[" after the key, or null.
const char* find_array(const char* text, const char* key)
{
    bool no_colon = false;
    const char* v = json_find_value(text, key, &no_colon);
    return v != nullptr ? std::strchr(v, '[') : nullptr;
}

// Walks the objects of an array from its "[": calls each(object copy) until the array ends, the text
// ends or each returns false. True when the walk stopped at the closing "]".
template <typename Each>
bool walk_objects(const char* open, size_t limit, Each each)
{
    // The copy is overwritten by each object, so a callback must take what it needs before it
    // returns. It holds kListObject characters and a NUL, hence limit must not exceed kListObject.
    static char copy[kListObject + 1];
    for (const char* p = open + 1; *p != '\0';) {
        if (*p == ']')
            return true;
        if (*p != '{') {
            ++p;
            continue;
        }
        const size_t span = json_object_span(p);
        // A span of zero would leave p where it is and repeat the loop for ever, so it ends the
        // walk.
        if (span == 0)
            return false;
        const size_t n = span < limit ? span : limit;
        std::memcpy(copy, p, n);
        copy[n] = '\0';
        if (!each(copy))
            return false;
        // Moves on by the object's full length even when the copy was cut at limit; otherwise the
        // rest of a long object would be scanned as array content, and a "]" inside it would end
        // the walk early.
        p += span;
    }
    return false;
}

// Reads up to four strings and stops at the first element that is not a string. Characters beyond
// 63 are dropped, and an empty string does not count, so the next one reuses its place.
void read_lan_endpoints(const char* obj, PsxLobbyListEntry* e)
{
    const char* p = find_array(obj, "lan_endpoints");
    e->lan_count = 0;
    if (p == nullptr)
        return;
    for (++p; e->lan_count < PSX_LOBBY_LAN_ENDPOINTS;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
            ++p;
        if (*p != '"')
            return;
        ++p;
        size_t n = 0;
        char* out = e->lan_endpoints[e->lan_count];
        for (; *p != '\0' && *p != '"'; ++p)
            if (n + 1 < sizeof e->lan_endpoints[0])
                out[n++] = *p;
        out[n] = '\0';
        if (*p == '"')
            ++p;
        if (n > 0)
            ++e->lan_count;
    }
}

// Builds one text from the endpoints so that on_lobby_list can compare them with a single strcmp.
// Four endpoints of 63 characters and three separators make 255, which with the NUL just fills
// kJoinedLanChars.
void join_lan(const PsxLobbyListEntry& e, char* out)
{
    out[0] = '\0';
    for (int i = 0; i < e.lan_count; ++i) {
        if (i > 0)
            std::strncat(out, "|", kJoinedLanChars - 1 - std::strlen(out));
        std::strncat(out, e.lan_endpoints[i], kJoinedLanChars - 1 - std::strlen(out));
    }
}

// Leaves the offer untouched when the seat carries none, so the caller must have cleared it; valid
// then stays 0. In an offer that is present, a missing can_openbios counts as yes and a missing
// can_scph1001 as no.
void read_bios_offer(const char* slot, PsxLobbyBiosOffer* offer)
{
    bool no_colon = false;
    const char* v = json_find_value(slot, "bios_offer", &no_colon);
    if (v == nullptr)
        return;
    v = skip_space(v);
    char copy[kOfferObject + 1];
    if (*v != '{' || json_copy_object(v, copy, kOfferObject) == 0)
        return;
    char prefer[24];
    json_get_str(copy, "prefer", prefer, sizeof prefer);
    offer->valid = 1;
    offer->can_openbios = uint32_t(json_get_bool(copy, "can_openbios", 1));
    offer->can_scph1001 = uint32_t(json_get_bool(copy, "can_scph1001", 0));
    offer->prefer_openbios = std::strcmp(prefer, "openbios") == 0 ? 1 : 0;
}

// The match's player count: the seats taken, or the lobby's size while fewer than two are known.
int match_player_count()
{
    return g_lc.join.player_count < 2 ? g_lc.join.max_slots : g_lc.join.player_count;
}

// Reads "member" into dst when the key is present and not empty.
void read_if_present(const char* text, const char* key, char* dst, size_t cap)
{
    char value[64] = {};
    json_get_str(text, key, value, sizeof value);
    if (value[0] != '\0')
        lobby_copy(dst, cap, value);
}

void read_endpoints(const char* text)
{
    json_get_str(text, "host_endpoint", g_lc.join.host_endpoint, sizeof g_lc.join.host_endpoint);
    json_get_str(text, "guest_endpoint", g_lc.join.guest_endpoint, sizeof g_lc.join.guest_endpoint);
}

// Members after a lobby was entered: settings, the session's addresses and the seats.
void read_room(const char* text)
{
    ingest_match_caps_from_json(text);
    fill_peer_bind_from_join();
    parse_slots_array(text);
}

// Starts a lobby from a known state: round trips unmeasured, nobody ready, no launch pending.
// Missing members get defaults by role: a host takes slot 0 and its own seat limit, a guest slot 1
// of 2. A host's player count starts at 1 whatever the message says, and parse_slots_array later
// corrects local_slot if it finds our seat.
void enter_lobby(const char* text, bool host)
{
    for (int32_t& rtt : g_lc.seat_rtt_ms)
        rtt = -1;
    g_lc.in_lobby = 1;
    g_lc.is_host = host ? 1 : 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    g_lc.next_ping_ms = 0;
    PsxLobbyJoinInfo& j = g_lc.join;
    j.valid = 1;
    json_get_str(text, "lobby_id", j.lobby_id, sizeof j.lobby_id);
    j.session_id = json_get_int(text, "session_id", 1);
    j.local_slot = json_get_int(text, "local_slot", host ? 0 : 1);
    read_endpoints(text);
    j.player_count = host ? 1 : json_get_int(text, "player_count", 2);
    j.max_slots = json_get_int(text, "max_slots", host ? g_lobby_max_slots : 2);
    j.last_error[0] = '\0';
}

// The player id stored here is what later messages are compared with to find our seat and whether
// we host. The greeting is queued ahead of the list request and is left out when no display name
// is set.
void on_welcome(const char* text)
{
    json_get_str(text, "player_id", g_lc.player_id, sizeof g_lc.player_id);
    if (g_lc.display_name[0] != '\0') {
        char msg[256];
        LobbyJsonOut out;
        lobby_json_begin(&out, msg, sizeof msg, "hello");
        lobby_json_str(&out, "display_name", g_lc.display_name);
        if (lobby_json_end(&out))
            lobby_queue(msg);
    }
    queue_list_request();
    if (psx_lobby_connected() != 0)
        lobby_queue_turn_request();
}

void on_turn_credentials(const char* text)
{
    // Cleared before the answer is examined, so a refusal also ends the wait. The old credentials
    // are wiped too, which leaves valid at 0 unless this answer is complete.
    g_lc.turn_pending = 0;
    g_lc.turn_received_at = 0;
    PsxLobbyTurnCredentials& t = g_lc.turn;
    t = PsxLobbyTurnCredentials{};
    if (json_get_bool(text, "ok", 0) != 1) {
        char error[64];
        json_get_str(text, "error", error, sizeof error);
        std::fprintf(stderr,
                     "psx_lobby: turn_credentials failed (%s) — online ICE requires Coturn (or PSX_NET_TURN_* / "
                     "PSX_NET_ALLOW_STUN_ONLY=1)\n",
                     error[0] != '\0' ? error : "unknown");
        return;
    }
    json_get_str(text, "stun_host", t.stun_host, sizeof t.stun_host);
    json_get_str(text, "turn_host", t.turn_host, sizeof t.turn_host);
    json_get_str(text, "username", t.username, sizeof t.username);
    json_get_str(text, "password", t.password, sizeof t.password);
    t.stun_port = json_get_int(text, "stun_port", 3478);
    t.turn_port = json_get_int(text, "turn_port", 3478);
    constexpr int kDefaultTtl = 86400;
    t.ttl_secs = uint32_t(json_get_int(text, "ttl_secs", kDefaultTtl));
    // Only the TURN host, user name and password are required; a missing STUN host is allowed, and
    // stun_discover checks for it separately.
    if (t.turn_host[0] != '\0' && t.username[0] != '\0' && t.password[0] != '\0') {
        t.valid = 1;
        g_lc.turn_received_at = lobby_wall_secs();
        // The password is a secret: it is never written out.
        std::fprintf(stderr, "psx_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n",
                     t.stun_host[0] != '\0' ? t.stun_host : "(none)", t.stun_port, t.turn_host, t.turn_port, t.username,
                     t.ttl_secs);
    } else {
        std::fprintf(stderr, "psx_lobby: turn_credentials ok but incomplete fields\n");
    }
}

// Replaces the whole list, but first saves each old entry's identity and round trip so that
// lobbies still listed need not be measured again. When a fresh measurement was asked for, nothing
// is carried over and every entry starts at -1. That request is used up by this answer, even one
// without an array.
void on_lobby_list(const char* text)
{
    const bool measure = g_list_rtt_on_next_list != 0;
    g_list_rtt_on_next_list = 0;
    struct Known {
        char lobby_id[40];
        char name[64];
        char lan[kJoinedLanChars];
        int32_t rtt_ms;
    };
    static Known known[PSX_LOBBY_MAX_LIST];
    const int known_count = g_lc.lobby_count;
    for (int i = 0; i < known_count; ++i) {
        lobby_copy(known[i].lobby_id, sizeof known[i].lobby_id, g_lc.lobbies[i].lobby_id);
        lobby_copy(known[i].name, sizeof known[i].name, g_lc.lobbies[i].name);
        join_lan(g_lc.lobbies[i], known[i].lan);
        known[i].rtt_ms = g_lc.lobbies[i].rtt_ms;
    }
    g_lc.lobby_count = 0;
    const char* open = find_array(text, "lobbies");
    if (open == nullptr)
        return;
    int taken = 0;
    const bool closed = walk_objects(open, kListObject, [&](const char* obj) {
        PsxLobbyListEntry e{};
        e.rtt_ms = -1;
        json_get_str(obj, "lobby_id", e.lobby_id, sizeof e.lobby_id);
        json_get_str(obj, "name", e.name, sizeof e.name);
        json_get_str(obj, "game_name", e.game_name, sizeof e.game_name);
        json_get_str(obj, "game_version", e.game_version, sizeof e.game_version);
        // Filtered entries return true, so the walk goes on and they use up none of the 64 places.
        if (g_lc.game_name[0] != '\0' && std::strcmp(e.game_name, g_lc.game_name) != 0)
            return true;
        // An entry without a version is shown as "dev" and accepted by everyone. Otherwise a
        // client whose own version is "dev" accepts all versions, and any other needs an exact
        // match, with an empty own version standing for "0.0.0". A client at "1.2.0" thus lists
        // "1.2.0" and unversioned lobbies, but not one that says "dev".
        if (e.game_version[0] == '\0')
            lobby_copy(e.game_version, sizeof e.game_version, "dev");
        else if (std::strcmp(g_lc.game_version, "dev") != 0 &&
                 std::strcmp(e.game_version, g_lc.game_version[0] != '\0' ? g_lc.game_version : "0.0.0") != 0)
            return true;
        e.player_count = json_get_int(obj, "player_count", 0);
        e.max_slots = json_get_int(obj, "max_slots", 2);
        e.has_password = uint32_t(json_get_bool(obj, "has_password", 0));
        json_get_str(obj, "host_endpoint", e.host_endpoint, sizeof e.host_endpoint);
        read_lan_endpoints(obj, &e);
        if (!measure) {
            char lan[kJoinedLanChars];
            join_lan(e, lan);
            // The round trip carries over only if id, name and LAN endpoints all agree. A lobby
            // measured at 42 ms whose LAN endpoints changed goes back to -1, as the old figure may
            // belong to another path.
            for (int k = 0; k < known_count; ++k)
                if (std::strcmp(known[k].lobby_id, e.lobby_id) == 0 && std::strcmp(known[k].name, e.name) == 0 &&
                    std::strcmp(known[k].lan, lan) == 0) {
                    e.rtt_ms = known[k].rtt_ms;
                    break;
                }
        }
        g_lc.lobbies[taken++] = e;
        return taken < PSX_LOBBY_MAX_LIST;
    });
    g_lc.lobby_count = taken;
    if (measure) {
        lobby_list_rtt_start(1);
        return;
    }
    bool unmeasured = false;
    for (int i = 0; i < taken; ++i) {
        const PsxLobbyListEntry& e = g_lc.lobbies[i];
        // An entry with neither a host endpoint nor a LAN endpoint has nothing to measure, so it
        // does not trigger a run.
        if (e.rtt_ms < 0 && (e.host_endpoint[0] != '\0' || e.lan_count > 0))
            unmeasured = true;
    }
    if (unmeasured && !(closed && g_list_rtt_active != 0))
        lobby_list_rtt_start(0);
}

void on_created(const char* text)
{
    enter_lobby(text, true);
    // Our own id is the default host id, and the message's value replaces it when given.
    if (g_lc.player_id[0] != '\0')
        lobby_copy(g_lc.host_player_id, sizeof g_lc.host_player_id, g_lc.player_id);
    read_if_present(text, "host_player_id", g_lc.host_player_id, sizeof g_lc.host_player_id);
    read_room(text);
    // Without a usable seat list the host still appears as a member, in slot 0 and not ready.
    if (g_lc.member_count == 0) {
        PsxLobbyMember& m = g_lc.members[0];
        m = PsxLobbyMember{};
        lobby_copy(m.player_id, sizeof m.player_id, g_lc.player_id);
        lobby_copy(m.display_name, sizeof m.display_name, g_lc.display_name);
        g_lc.member_count = 1;
    }
    // Comes last because advertising relies on the lobby id and the host role stored above.
    lobby_host_adv_start();
}

void on_joined(const char* text)
{
    enter_lobby(text, false);
    read_if_present(text, "host_player_id", g_lc.host_player_id, sizeof g_lc.host_player_id);
    read_room(text);
}

// A missing member keeps its current value, so a partial message does not reset the counts.
void read_counts(const char* text)
{
    PsxLobbyJoinInfo& j = g_lc.join;
    j.player_count = json_get_int(text, "player_count", j.player_count);
    j.max_slots = json_get_int(text, "max_slots", j.max_slots);
    j.session_id = json_get_int(text, "session_id", j.session_id);
}

void on_lobby_update(const char* text)
{
    g_lc.in_lobby = 1;
    read_endpoints(text);
    read_counts(text);
    g_lc.all_ready = uint32_t(json_get_bool(text, "all_ready", 0));
    read_if_present(text, "host_player_id", g_lc.host_player_id, sizeof g_lc.host_player_id);
    // The role follows the host id, so it can change hands while the lobby lives; if either id is
    // unknown the previous role stays. This must precede read_room, since host and guest derive
    // different addresses.
    if (g_lc.host_player_id[0] != '\0' && g_lc.player_id[0] != '\0')
        g_lc.is_host = std::strcmp(g_lc.host_player_id, g_lc.player_id) == 0 ? 1 : 0;
    read_room(text);
}

// A relay endpoint the server named by a loopback or public address is rewritten to the address the
// client actually reached the server at, so both members send to the same relay.
void adjust_relay_endpoint(char* endpoint, size_t cap)
{
    const char* colon = std::strrchr(endpoint, ':');
    if (colon == nullptr)
        return;
    char host[64];
    const size_t host_len = size_t(colon - endpoint) < sizeof host ? size_t(colon - endpoint) : sizeof host - 1;
    std::memcpy(host, endpoint, host_len);
    host[host_len] = '\0';
    const int port = endpoint_port(endpoint);
    const char* pick = nullptr;
    if (host_is_private_ipv4(host))
        return;
    // The server's own address wins when it is private or loopback; failing that, the URL's host
    // replaces a loopback relay. The port is kept: a relay named as loopback port 9000, on a
    // server reached at a private address, becomes that private address with port 9000. A public
    // relay on a publicly reached server stays as it is.
    if (g_lc.peer_addr[0] != '\0' && (host_is_private_ipv4(g_lc.peer_addr) || host_is_loopback_name(g_lc.peer_addr)))
        pick = g_lc.peer_addr;
    else if (host_is_loopback_name(host) && g_lc.url_host[0] != '\0' && !host_is_loopback_name(g_lc.url_host))
        pick = g_lc.url_host;
    if (pick == nullptr || std::strcmp(pick, host) == 0)
        return;
    char old[64], fresh[160];
    lobby_copy(old, sizeof old, endpoint);
    std::snprintf(fresh, sizeof fresh, "%s:%d", pick, port);
    lobby_copy(endpoint, cap, fresh);
    std::fprintf(stderr, "psx_lobby: relay_endpoint %s → %s (WS peer/host)\n", old, endpoint);
}

// Decides whether the match can start. The relay is settled first, then the addresses are derived,
// and only then is the launch judged; a refusal leaves its reason in last_error and launch_pending
// at 0.
void on_launch(const char* text)
{
    PsxLobbyJoinInfo& j = g_lc.join;
    read_endpoints(text);
    char relay[64];
    json_get_str(text, "relay_endpoint", relay, sizeof relay);
    read_counts(text);
    ingest_match_caps_from_json(text);
    // With a relay both endpoints become the relay's, so every member sends there whatever its
    // role. The settings are made valid if none were known, so that the relay flag has a place;
    // without a relay the flag is cleared, and one from an earlier launch cannot linger.
    if (endpoint_has_port(relay)) {
        adjust_relay_endpoint(relay, sizeof relay);
        lobby_copy(j.host_endpoint, sizeof j.host_endpoint, relay);
        lobby_copy(j.guest_endpoint, sizeof j.guest_endpoint, relay);
        if (g_lc.match_caps.valid == 0) {
            lobby_match_caps_clear(&g_lc.match_caps);
            g_lc.match_caps.valid = 1;
        }
        g_lc.match_caps.force_input_relay = 1;
    } else if (g_lc.match_caps.valid != 0) {
        g_lc.match_caps.force_input_relay = 0;
    }
    fill_peer_bind_from_join();
    parse_slots_array(text);
    const bool relay_on = lobby_using_server_relay();
    const bool multi = g_lc.is_host != 0 && match_player_count() > 2 && !relay_on;
    const bool peer_ok = endpoint_has_port(j.peer);
    char transport[24];
    json_get_str(text, "transport", transport, sizeof transport);
    bool accepted = false;
    if (std::strcmp(transport, "ice_p2p") == 0 && !relay_on) {
        std::fprintf(stderr, "psx_lobby: launch transport=ice_p2p refused — online lobbies require SFU "
                             "(upgrade lobby server)\n");
        std::fflush(stderr);
        lobby_copy(j.last_error, sizeof j.last_error, "sfu_required");
        g_lc.launch_pending = 0;
        return;
    }
    // The relay and guest cases need a peer with a port. A host without a relay cannot be judged
    // that way, because fill_peer_bind_from_join leaves its peer empty for more than two players:
    // with three it is accepted on its host endpoint alone, with two it also needs the guest's
    // endpoint.
    if (relay_on)
        accepted = peer_ok;
    else if (j.host_endpoint[0] == '\0')
        accepted = false;
    else if (g_lc.is_host == 0)
        accepted = peer_ok;
    else
        accepted = multi || j.guest_endpoint[0] != '\0';
    if (!accepted) {
        lobby_copy(j.last_error, sizeof j.last_error, "missing_endpoints");
        g_lc.launch_pending = 0;
        return;
    }
    j.last_error[0] = '\0';
    g_lc.launch_pending = 1;
    g_lc.match_signalling = 1;
    // The waiting room's sockets go first, as the round-trip socket may hold the port the match
    // binds. Old signals are dropped before new ones are accepted, so the match sees none from
    // before the launch. Advertising is stopped because a pending pass would reopen the round-trip
    // socket.
    lobby_close_waiting_room_probes();
    lobby_rtt_close();
    psx_lobby_clear_signals();
    g_lc.accept_signals = 1;
    lobby_lan_publisher_close();
    lobby_host_adv_stop();
}

void on_signal(const char* text)
{
    const int type = json_get_int(text, "type", 0);
    const int flag = json_get_int(text, "flag", 0);
    static char body[PSX_LOBBY_SIGNAL_TEXT];
    json_get_str(text, "text", body, sizeof body);
    char from[40];
    json_get_str(text, "from_player_id", from, sizeof from);
    constexpr int kDroppedA = 100, kDroppedB = 101;
    if (type == kDroppedA || type == kDroppedB)
        return;
    // Round-trip reports are consumed here even while signals are not accepted, and never enter
    // the queue. A report counts only if its sender has a seat and its text starts with a number
    // from 0 to PSX_LOBBY_MAX_RTT_MS.
    if (type == PSX_LOBBY_SIGNAL_RTT_REPORT) {
        const int m = from[0] != '\0' ? lobby_find_member(from) : -1;
        if (m < 0)
            return;
        char* end = nullptr;
        const long rtt = std::strtol(body, &end, 10);
        if (end != body && rtt >= 0 && rtt <= PSX_LOBBY_MAX_RTT_MS)
            lobby_seat_rtt_raise(m, int(rtt));
        return;
    }
    if (g_lc.accept_signals == 0)
        return;
    // A full ring gives up its oldest signal for the new one. Head and tail are equal both when it
    // is full and when it is empty, so sig_count tells the two apart.
    if (g_lc.sig_count == PSX_LOBBY_SIGNALS) {
        g_lc.sig_head = (g_lc.sig_head + 1) % PSX_LOBBY_SIGNALS;
        --g_lc.sig_count;
    }
    PsxLobbySignal& s = g_lc.signals[g_lc.sig_tail];
    s.type = type;
    s.flag = flag;
    lobby_copy(s.text, sizeof s.text, body);
    g_lc.sig_tail = (g_lc.sig_tail + 1) % PSX_LOBBY_SIGNALS;
    ++g_lc.sig_count;
}

void on_error(const char* text)
{
    json_get_str(text, "code", g_lc.join.last_error, sizeof g_lc.join.last_error);
    bool refusal = false;
    for (const char* code : kJoinRefusals)
        refusal = refusal || std::strcmp(code, g_lc.join.last_error) == 0;
    // Inside a lobby an ordinary error only sets last_error; the join record is invalidated by a
    // join refusal, or by any error while outside a lobby.
    if (g_lc.in_lobby == 0 || refusal)
        g_lc.join.valid = 0;
}

}  // namespace

// Must run again whenever the role, endpoints, counts or relay setting change, as it rebuilds both
// addresses from nothing. Port 0 lets the system choose a port. The player count falls back to the
// lobby's size: a host alone in a four-seat lobby counts as four, so its peer stays empty even if
// a guest endpoint is known.
void fill_peer_bind_from_join()
{
    PsxLobbyJoinInfo& j = g_lc.join;
    const bool relay = lobby_using_server_relay();
    j.bind[0] = j.peer[0] = '\0';
    if (relay) {
        lobby_copy(j.bind, sizeof j.bind, "0.0.0.0:0");
        const char* peer = endpoint_has_port(j.host_endpoint)    ? j.host_endpoint
                           : endpoint_has_port(j.guest_endpoint) ? j.guest_endpoint
                                                                 : "";
        lobby_copy(j.peer, sizeof j.peer, peer);
    } else if (g_lc.is_host != 0) {
        lobby_copy(j.bind, sizeof j.bind, g_lc.local_bind);
        if (match_player_count() <= 2 && endpoint_has_port(j.guest_endpoint))
            lobby_copy(j.peer, sizeof j.peer, j.guest_endpoint);
    } else {
        lobby_copy(j.bind, sizeof j.bind, match_player_count() > 2 ? "0.0.0.0:0" : g_lc.local_bind);
        lobby_copy(j.peer, sizeof j.peer, j.host_endpoint);
    }
}

// Rebuilds the member list from scratch; a text without "slots" leaves it empty and the local
// player not ready. Our own seat is recognised by player id and sets local_ready and local_slot.
void parse_slots_array(const char* text)
{
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    const char* open = find_array(text, "slots");
    if (open == nullptr)
        return;
    walk_objects(open, kSlotObject, [](const char* obj) {
        PsxLobbyMember& m = g_lc.members[g_lc.member_count];
        m = PsxLobbyMember{};
        m.slot = json_get_int(obj, "slot", g_lc.member_count);
        json_get_str(obj, "player_id", m.player_id, sizeof m.player_id);
        json_get_str(obj, "display_name", m.display_name, sizeof m.display_name);
        m.ready = uint32_t(json_get_bool(obj, "ready", 0));
        read_bios_offer(obj, &m.offer);
        if (g_lc.player_id[0] != '\0' && std::strcmp(g_lc.player_id, m.player_id) == 0) {
            g_lc.local_ready = m.ready;
            g_lc.join.local_slot = m.slot;
        }
        // member_count is also the next free index, so stopping at PSX_LOBBY_MAX_MEMBERS keeps the
        // following write inside the array.
        return ++g_lc.member_count < PSX_LOBBY_MAX_MEMBERS;
    });
}

void lobby_dispatch(const char* text)
{
    char op[kOpChars];
    op[0] = '\0';
    json_get_str(text, "op", op, sizeof op);
    struct Handler {
        const char* op;
        void (*fn)(const char* text);
    };
    // An op that is not in the table is ignored. Closing, leaving and being kicked all end in the
    // same reset.
    static const Handler kHandlers[] = {
        {"welcome", on_welcome},
        {"turn_credentials", on_turn_credentials},
        {"lobby_list", on_lobby_list},
        {"created", on_created},
        {"host_endpoint_ok", [](const char*) {}},
        {"joined", on_joined},
        {"lobby_update", on_lobby_update},
        {"launch", on_launch},
        {"signal", on_signal},
        {"error", on_error},
        {"lobby_closed", [](const char*) { lobby_reset_lobby_state(true); }},
        {"left", [](const char*) { lobby_reset_lobby_state(true); }},
        {"kicked", [](const char*) { lobby_reset_lobby_state(true); }},
    };
    for (const Handler& h : kHandlers)
        if (std::strcmp(op, h.op) == 0) {
            h.fn(text);
            return;
        }
}
