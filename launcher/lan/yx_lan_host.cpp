// Hosting a LAN lobby: creating it, answering the datagrams that reach the host, and the host's
// seat changes (kick, move), each a read-modify-write of the lobby file followed by an update.
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/knet/knet_addr.h"
#include "netplay/lobby/psx_lobby.h"

namespace {

// The longest bind text that is read from or written back to the caller. yx_copy_text is given
// kBindChars + 1, so a caller's bind buffer must hold 96 bytes.
constexpr size_t kBindChars = 95;
constexpr int kHostSeats = 2;
constexpr const char* kOnlineLobbyName = "Netplay Lobby";
bool s_atexit_hooked = false;

// Runs at normal process exit and deletes the lobby file while this process still hosts, so
// another process on the machine does not find a lobby whose host is gone. A process that merely
// joined shares the same path, and the flag check keeps it from deleting the host's file.
void atexit_cleanup()
{
    if (!g_lnch_hosting_lan)
        return;
    std::remove(yx_np_lan_file().c_str());
    g_lnch_hosting_lan = false;
}

// A match counter that starts anywhere: packets of an earlier match or another lobby that reuse a
// session id would otherwise be taken for this match's.
uint32_t random_session_counter()
{
    uint32_t c = 0;
    // A nonzero result means the random source failed, and the clock stands in for it.
    if (knet_os_random_bytes(&c, sizeof c) != 0)
        c = yx_now_ms();
    // Zero is not used as a counter: the lobby file's writer and its reader both turn 0 into 1, so
    // a 0 kept here would differ from what the file says.
    return c != 0 ? c : 1;
}

void send_start_to_peers(const YxLanLobbyState& s)
{
    const std::string start = yx_lan_format_start(s.session_counter, g_lnch_lobby_input_delay,
                                                  g_lnch_lobby_input_prediction, g_lnch_rollback,
                                                  g_lnch_session_bios.c_str());
    for (int i = 0; i < kYxLanMaxSeats; ++i)
        if (g_lnch_lan_peer_ok[i] != 0)
            yx_np_lan_udp_sendto(g_lnch_lan_peers[i], start);
}

// The bind text of an online lobby moved to another port: host part, colon, port.
bool rebind_text(std::string* text, int port)
{
    const size_t colon = text->rfind(':');
    std::string host = colon == std::string::npos ? *text : text->substr(0, colon);
    if (host.empty() && (text->empty() || (*text)[0] == ':'))
        host = "0.0.0.0";
    if (host.empty() || host.size() > kYxHostPartMax)
        return false;
    *text = host + ":" + std::to_string(port);
    return text->size() <= kBindChars;
}

// Opens a LAN lobby with this player in seat 0. Returns 0, or -4 when the port is taken, the
// socket cannot be opened or the lobby file cannot be written.
int32_t create_lan(const char* name, const std::string& bind_text, const char* password)
{
    if (psx_lobby_in_lobby())
        psx_lobby_leave();
    yx_np_lan_udp_close();
    // Must be false before the lobby is written below: while it is set, yx_np_write_lan_state
    // stores into the remote copy and reports success without touching the file.
    g_lnch_remote_lan = false;
    g_lnch_remote_lan_state = YxLanLobbyState{};
    g_lnch_lan_my_slot = 0;
    YxLanLobbyState s;
    s.lobby_name = yx_np_lan_clean_name(name);
    if (s.lobby_name.empty())
        s.lobby_name = "LAN Lobby";
    s.game = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
    s.endpoint = bind_text;
    s.host_name = yx_np_lan_clean_name(psx_lobby_display_name());
    if (s.host_name.empty())
        s.host_name = "Host";
    // The file holds the hash, which is what yx_np_lan_password_matches compares with. No password
    // is stored as empty text, not as the hash of empty text, because the match tests for an empty
    // stored value.
    s.password = password != nullptr && password[0] != '\0' ? yx_sha256_hex(password) : "";
    s.seat_count = kHostSeats;
    s.session_counter = random_session_counter();
    s.seat_names[0] = s.host_name;
    s.seat_ids[0] = yx_np_lan_local_player_id();
    const int port = yx_np_lan_endpoint_port(bind_text.c_str());
    // The steps run left to right and stop at the first failure, so the file is not written unless
    // the socket is open. The hosting flag is set after this point, once other processes can read
    // the lobby.
    if (knet_udp_port_available(port) == 0 || yx_np_lan_udp_ensure(1, port) == 0 || !yx_np_write_lan_state(s)) {
        yx_np_lan_udp_close();
        return -4;
    }
    g_lnch_hosting_lan = true;
    g_lnch_joined_lan = false;
    g_lnch_lan_endpoint = bind_text;
    g_lnch_session_bios.clear();
    yx_np_lan_reset_slot_bios();
    yx_np_lan_sync_local_slot_bios();
    // std::atexit runs a function once per registration, so the flag keeps a second lobby in the
    // same process from registering it again.
    if (!s_atexit_hooked) {
        s_atexit_hooked = true;
        std::atexit(atexit_cleanup);
    }
    return 0;
}

// Hands the lobby to the lobby server's client after dropping any LAN role. bind_text is taken by
// value because the port in it may change before it is announced.
int32_t create_online(const char* name, std::string bind_text, const char* password, char* bind,
                      const PsxLobbyMatchCaps& caps)
{
    const int wanted = yx_np_lan_endpoint_port(bind_text.c_str());
    const int port = knet_udp_find_free_port(wanted, kYxLanPortCount);
    if (port < 0)
        return -4;
    // The search may settle on another port than the one asked for. The text is then rewritten, so
    // that the caller and the lobby server both get the port that was found.
    if (port != wanted && !rebind_text(&bind_text, port))
        return -4;
    if (bind != nullptr)
        yx_copy_text(bind, kBindChars + 1, bind_text.c_str());
    // The file is removed while the hosting flag still tells that it is this process's own; the
    // flags are cleared just after.
    if (g_lnch_hosting_lan)
        std::remove(yx_np_lan_file().c_str());
    yx_np_lan_udp_close();
    g_lnch_hosting_lan = g_lnch_joined_lan = g_lnch_remote_lan = false;
    g_lnch_remote_lan_state = YxLanLobbyState{};
    g_lnch_lan_endpoint.clear();
    psx_lobby_set_max_slots(kHostSeats);
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_create(name != nullptr && name[0] != '\0' ? name : kOnlineLobbyName,
                            g_lnch_netplay_game_name.c_str(), psx_lobby_game_version(),
                            password != nullptr ? password : "", bind_text.c_str(), &caps);
}

// A change the host made: started cleared, the file written, the peers told.
bool host_commit(YxLanLobbyState& s)
{
    s.started = false;
    // The write has to come first: yx_np_lan_send_update_to_peers reads the lobby back from the
    // file and does not see this copy.
    if (!yx_np_write_lan_state(s))
        return false;
    yx_np_lan_send_update_to_peers();
    return true;
}

}  // namespace

std::string yx_lan_beacon_text(const YxLanLobbyState& s)
{
    return yx_lan_format_beacon(s, g_lnch_lobby_input_delay, g_lnch_lobby_input_prediction, g_lnch_rollback);
}

// bind is both input and output: an empty one is replaced by the wildcard host with the LAN base
// port, and on success the text in use is copied back. lan chooses between the lobby file with
// datagrams and the lobby server.
int32_t yx_np_create(const char* name, char* bind, const char* password, const KeelLauncherCSettings* settings,
                     int32_t lan, int32_t /*seats: every lobby this host makes has two*/)
{
    g_lnch_host_max_slots = kHostSeats;
    const PsxLobbyMatchCaps caps = yx_netplay_caps_from_settings(settings);
    std::string bind_text = bind != nullptr && bind[0] != '\0'
                                ? std::string(bind, strnlen(bind, kBindChars))
                                : "0.0.0.0:" + std::to_string(yx_np_lan_port_base());
    if (lan == 0)
        return create_online(name, bind_text, password, bind, caps);
    const int32_t r = create_lan(name, bind_text, password);
    if (r == 0 && bind != nullptr)
        yx_copy_text(bind, kBindChars + 1, bind_text.c_str());
    return r;
}

void yx_np_lan_send_update_to_peers()
{
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s))
        return;
    yx_np_lan_sync_legacy_names(s);
    if (g_lnch_hosting_lan)
        yx_np_lan_sync_local_slot_bios();
    // The same lobby goes out in two versions. A joiner waiting for its first answer skips version
    // 4 and takes its seat from version 3, while later on version 4 is the one whose BIOS entries
    // it keeps.
    const std::string v3 = yx_lan_format_update(s, 3, g_lnch_lan_slot_bios);
    const std::string v4 = yx_lan_format_update(s, 4, g_lnch_lan_slot_bios);
    for (int i = 0; i < kYxLanMaxSeats; ++i) {
        if (g_lnch_lan_peer_ok[i] == 0)
            continue;
        yx_np_lan_udp_sendto(g_lnch_lan_peers[i], v3);
        yx_np_lan_udp_sendto(g_lnch_lan_peers[i], v4);
    }
    // A joiner that missed the start learns it from the next update it gets.
    if (g_lnch_hosting_lan && s.started)
        send_start_to_peers(s);
}

// Seats a joiner or refreshes one already seated: password, identity, seat, file, peer address,
// update, in that order. A refusal for a wrong password or a full lobby is answered, while an
// unreadable join is dropped silently.
void yx_lan_host_join(const char* text, const KNetSockAddr& from)
{
    YxLanLobbyState s;
    YxLanJoin j;
    if (!yx_np_read_lan_state(&s) || !yx_lan_parse_join(text, &j))
        return;
    if (!yx_np_lan_password_matches(s.password, j.password.c_str())) {
        yx_np_lan_udp_sendto(from, kYxErrBadPassword);
        return;
    }
    // A version 1 join gets an id made from its sender's address and port, so a repeat from the
    // same socket finds the same seat. Port 7000 ends the id in "-1b58", and the 19 characters fit
    // the buffer.
    if (j.version == 1) {
        char id[32];
        std::snprintf(id, sizeof id, "tesk1-%08x-%04x", knet_sockaddr_ipv4(&from), knet_sockaddr_port(&from));
        j.id = id;
    }
    const int already = yx_np_lan_find_slot_by_id(s, j.id.c_str());
    // A seat's id is no secret (every update lists it): only the address that took the seat speaks for it.
    if (already >= 0 && g_lnch_lan_peer_ok[already] != 0 && !knet_sockaddr_equal(&g_lnch_lan_peers[already], &from))
        return;
    const int seat = yx_np_lan_seat_guest(s, j.id.c_str(), j.name.c_str());
    if (seat < 0) {
        yx_np_lan_udp_sendto(from, kYxErrFull);
        return;
    }
    // Older joins get a default entry, so that nothing from an earlier occupant of the seat
    // remains.
    if (j.version == 3)
        yx_np_lan_set_slot_bios_from_tail(seat, j.token.c_str(), j.can_openbios.c_str(), j.can_scph1001.c_str());
    else
        g_lnch_lan_slot_bios[seat] = YxLanSlotBios{};
    // A seated player's repeated join is a keep-alive: it does not take back a start.
    if (already < 0)
        s.started = false;
    if (!yx_np_write_lan_state(s))
        return;
    // The address is recorded before the update goes out, because that update is also the joiner's
    // answer: without it await_seat would run into its timeout.
    g_lnch_lan_peers[seat] = from;
    g_lnch_lan_peer_ok[seat] = 1;
    yx_np_lan_send_update_to_peers();
}

void yx_lan_host_leave(const char* text, const KNetSockAddr& from)
{
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s))
        return;
    // Version 3 names the leaver by id, older versions by display name. With no name at all, the
    // first occupied seat other than the host's is taken, and the address check below still has to
    // agree.
    const bool v3 = yx_is(text, kYxLeave3);
    const std::string who = yx_lan_parse_leave(text);
    int seat = -1;
    for (int i = 0; i < s.seat_count && seat < 0; ++i) {
        if (who.empty())
            seat = i != s.host_seat && !s.seat_names[i].empty() ? i : -1;
        else if (v3 ? s.seat_ids[i] == who : s.seat_names[i] == who)
            seat = i;
    }
    if (seat == s.host_seat)
        seat = -1;
    // Only the address that holds a seat can give it up.
    if (seat >= 0 && !(g_lnch_lan_peer_ok[seat] != 0 && knet_sockaddr_equal(&g_lnch_lan_peers[seat], &from)))
        seat = -1;
    if (seat >= 0) {
        s.seat_names[seat].clear();
        s.seat_ids[seat].clear();
        g_lnch_lan_slot_bios[seat] = YxLanSlotBios{};
    }
    s.started = false;
    if (!yx_np_write_lan_state(s))
        return;
    // Cleared before the update, so the player who left is not sent one.
    if (seat >= 0)
        g_lnch_lan_peer_ok[seat] = 0;
    yx_np_lan_send_update_to_peers();
}

// Returns 0 or -1 for a LAN lobby. For an online lobby the request goes to the lobby client, and a
// LAN joiner is refused.
int32_t yx_np_kick_member(int32_t seat)
{
    if (!g_lnch_hosting_lan) {
        if (yx_np_lan_mode())
            return -1;
        return psx_lobby_in_lobby() && psx_lobby_is_host() ? psx_lobby_kick(seat) : -1;
    }
    YxLanLobbyState s;
    // The lobby is read first because the seat range comes from it, and the range is tested before
    // seat_names is indexed.
    if (!yx_np_read_lan_state(&s) || seat < 0 || seat >= s.seat_count || seat == s.host_seat ||
        s.seat_names[seat].empty())
        return -1;
    s.seat_names[seat].clear();
    s.seat_ids[seat].clear();
    g_lnch_lan_slot_bios[seat] = YxLanSlotBios{};
    s.started = false;
    if (!yx_np_write_lan_state(s))
        return -1;
    // The kick is sent while the address still counts; then the flag is cleared, so the update
    // skips this player. A joiner on the same machine has no address here and finds its seat gone
    // in the file.
    if (g_lnch_lan_peer_ok[seat] != 0) {
        yx_np_lan_udp_sendto(g_lnch_lan_peers[seat], kYxKick);
        g_lnch_lan_peer_ok[seat] = 0;
    }
    yx_np_lan_send_update_to_peers();
    return 0;
}

int32_t yx_np_move_member(int32_t from, int32_t to)
{
    // Seat 0 cannot take part. In a two-seat LAN lobby seat 1 alone is in range, so no pair passes
    // and the call returns -1.
    if (from < 1 || to < 1 || from == to)
        return -1;
    if (!g_lnch_hosting_lan) {
        if (yx_np_lan_mode())
            return -1;
        return psx_lobby_in_lobby() && psx_lobby_is_host() ? psx_lobby_move_member(from, to) : -1;
    }
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s) || from >= s.seat_count || to >= s.seat_count)
        return -1;
    // A swap also serves as a move into an empty seat, since the empty name and id travel the
    // other way.
    std::swap(s.seat_names[from], s.seat_names[to]);
    std::swap(s.seat_ids[from], s.seat_ids[to]);
    if (s.host_seat == from)
        s.host_seat = to;
    else if (s.host_seat == to)
        s.host_seat = from;
    // The addresses move with the players, because yx_lan_host_join and yx_lan_host_leave accept a
    // seat's datagrams only from the address stored for it.
    std::swap(g_lnch_lan_peers[from], g_lnch_lan_peers[to]);
    std::swap(g_lnch_lan_peer_ok[from], g_lnch_lan_peer_ok[to]);
    return host_commit(s) ? 0 : -1;
}
