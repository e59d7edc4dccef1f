// Joining a LAN lobby (on another machine through datagrams, or on this machine through the lobby
// file), what a remote joiner does with its host's datagrams, and leaving.
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/lobby/psx_lobby.h"

namespace {

// A caller's guest_bind buffer must hold 64 bytes, since the fallback text is copied back with
// this limit plus the terminator.
constexpr size_t kGuestBindChars = 63;
constexpr const char* kLanPrefix = "lan:";
constexpr uint32_t kProbeWaitMs = 750;
constexpr uint32_t kJoinWaitMs = 1000;
constexpr uint32_t kPollSleepUs = 5000;
constexpr size_t kProbeRecvBytes = 63;

bool guest_bind_usable(const char* text)
{
    const char* colon = std::strrchr(text, ':');
    return text[0] != '\0' && colon != nullptr && colon[1] != '\0' && yx_lead_number(colon + 1) != 0;
}

// The host answers a ping before anything is sent that would seat this player.
bool probe_host(const KNetSockAddr& host)
{
    // A socket of its own keeps the probe away from the lobby socket, so a host that does not
    // answer leaves the lobby state as it was.
    KNetSocket s = knet_os_socket_create_dgram();
    if (s == KNET_INVALID_SOCKET || knet_os_set_nonblocking(s) != 0) {
        knet_os_socket_destroy(&s);
        return false;
    }
    knet_os_sendto(s, "TESK1 PING\n", std::strlen("TESK1 PING\n"), &host);
    const uint32_t t0 = yx_now_ms();
    bool pong = false;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x00000010 it gives 272.
    while (!pong && yx_now_ms() - t0 < kProbeWaitMs) {
        char buf[kProbeRecvBytes + 1];
        KNetSockAddr from{};
        int would_block = 0;
        const int n = knet_os_recvfrom(s, buf, kProbeRecvBytes, &from, &would_block);
        if (n > 0) {
            buf[n] = '\0';
            pong = yx_is(buf, kYxPong);
        } else {
            knet_os_sleep_micros(kPollSleepUs);
        }
    }
    knet_os_socket_destroy(&s);
    return pong;
}

// This player's seat in a lobby the host just described; -1 when it holds none. Updates without ids
// seat by display name; the answer to a first join also accepts a name the host made unique.
int seat_in(const YxLanLobbyState& s, int version, bool name_prefix)
{
    const std::string me = yx_lan_my_name();
    if (version >= 3)
        return yx_np_lan_find_slot_by_id(s, yx_np_lan_local_player_id());
    // Version 1 is treated as a two-seat lobby, so the guest sits in the seat that is not the
    // host's.
    if (version == 1)
        return s.guest_name == me ? 1 - s.host_seat : -1;
    // Exact names are tried over the whole lobby before prefixes. With "Anna" in an earlier seat
    // and "Ann" in a later one, "Ann" finds its own seat; if the host had renamed it "Ann 2", the
    // second pass would find that.
    for (int pass = 0; pass < (name_prefix ? 2 : 1); ++pass)
        for (int i = 0; i < s.seat_count; ++i)
            if (i != s.host_seat && (pass == 0 ? s.seat_names[i] == me : s.seat_names[i].rfind(me, 0) == 0))
                return i;
    return -1;
}

// Joins by editing the lobby file, with no join datagram. Returns 0, -2 for a wrong password, or
// -1 when no seat is free or the file cannot be written; the joined flags are set after the write
// succeeds.
int32_t join_same_machine(const YxLanLobbyState& file, const std::string& endpoint, const char* password)
{
    YxLanLobbyState s = file;
    if (!yx_np_lan_password_matches(s.password, password))
        return -2;
    const int seat = yx_np_lan_seat_guest(s, yx_np_lan_local_player_id(), yx_lan_my_name().c_str());
    if (seat < 0)
        return -1;
    s.started = false;
    if (!yx_np_write_lan_state(s))
        return -1;
    g_lnch_hosting_lan = false;
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = endpoint;
    return 0;
}

// Waits for the host's answer to the first join; the seat, or a negative result.
int32_t await_seat(const std::string& endpoint, const KNetSockAddr& host, YxLanLobbyState* state, int* seat)
{
    const uint32_t t0 = yx_now_ms();
    while (yx_now_ms() - t0 < kJoinWaitMs) {
        char buf[kYxLobbyRecvBytes + 1];
        KNetSockAddr from{};
        int would_block = 0;
        const int n = knet_os_recvfrom(g_lnch_lan_udp, buf, kYxLobbyRecvBytes, &from, &would_block);
        // The lobby socket can receive datagrams from others, and those must not decide this join.
        if (n <= 0 || !knet_sockaddr_equal(&from, &host)) {
            knet_os_sleep_micros(kPollSleepUs);
            continue;
        }
        buf[n] = '\0';
        if (yx_is(buf, kYxErr))
            return std::strncmp(buf + std::strlen(kYxErr), "bad_password", std::strlen("bad_password")) == 0 ? -2
                                                                                                              : -1;
        // Parsed into a copy, so an unreadable datagram or an update without a seat for this
        // player leaves the caller's state unchanged.
        YxLanLobbyState parsed = *state;
        YxLanSlotBios bios[kYxLanMaxSeats];
        // Version 4 is passed over here because the host sends version 3 of the same update with
        // it, and that one settles the seat.
        const int version = yx_is(buf, kYxUpdate4) ? 0 : yx_lan_parse_update(buf, &parsed, bios);
        if (version == 0) {
            knet_os_sleep_micros(kPollSleepUs);
            continue;
        }
        *seat = seat_in(parsed, version, true);
        if (*seat < 0)
            return -1;
        parsed.endpoint = endpoint;
        *state = parsed;
        return 0;
    }
    return -3;
}

// Sends one join and waits for the answer. The remote flag and state are set after a seat is
// confirmed; a failed wait goes through yx_lan_forget_remote and returns -1, -2 or -3 from
// await_seat.
int32_t join_remote(const std::string& endpoint, const KNetSockAddr& host, const char* password)
{
    yx_np_lan_udp_close();
    YxLanLobbyState s;
    s.lobby_name = "Direct";
    s.game = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
    s.endpoint = endpoint;
    // Kept as typed, unlike the hash in the host's file, because the host hashes the password a
    // join carries before comparing it.
    s.password = password != nullptr ? password : "";
    if (yx_np_lan_udp_ensure(0, 0) == 0)
        return -3;
    yx_np_lan_udp_sendto(host, yx_lan_my_join(s.password));
    int seat = -1;
    const int32_t r = await_seat(endpoint, host, &s, &seat);
    if (r != 0) {
        yx_lan_forget_remote();
        return r;
    }
    g_lnch_remote_lan = true;
    yx_np_lan_sync_legacy_names(s);
    g_lnch_remote_lan_state = s;
    g_lnch_hosting_lan = false;
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = endpoint;
    g_lnch_lan_join_pulse_ms = yx_now_ms();
    return 0;
}

// A same-machine joiner's seat in the lobby file.
int same_machine_seat(const YxLanLobbyState& s)
{
    // The id decides first, then the remembered seat if somebody is still named there, then the
    // display name. The host's seat is excluded in each step, so a joiner is not mistaken for the
    // host.
    const int by_id = yx_np_lan_find_slot_by_id(s, yx_np_lan_local_player_id());
    if (by_id >= 0 && by_id != s.host_seat)
        return by_id;
    const int mine = g_lnch_lan_my_slot;
    if (mine >= 0 && mine < s.seat_count && mine != s.host_seat && !s.seat_names[mine].empty())
        return mine;
    const std::string me = yx_lan_my_name();
    for (int i = 0; i < s.seat_count; ++i)
        if (i != s.host_seat && s.seat_names[i] == me)
            return i;
    return -1;
}

}  // namespace

std::string yx_lan_my_name()
{
    const char* n = psx_lobby_display_name();
    return n != nullptr && n[0] != '\0' ? n : "Player";
}

std::string yx_lan_my_join(const std::string& password)
{
    // Refreshed before the offer is read, so the join carries current values. Without a valid
    // offer it names openbios, with the openbios flag 1 and the scph1001 flag 0.
    yx_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
    const bool valid = o != nullptr && o->valid != 0;
    return yx_lan_format_join(yx_np_lan_local_player_id(), yx_lan_my_name().c_str(), password.c_str(),
                              valid && o->prefer_openbios == 0 ? "scph1001" : "openbios",
                              valid ? yx_flag(o->can_openbios) : 1, valid ? yx_flag(o->can_scph1001) : 0);
}

// Leaves g_lnch_hosting_lan and g_lnch_lan_my_slot alone; callers that give up those roles reset
// them themselves.
void yx_lan_forget_remote()
{
    yx_np_lan_udp_close();
    g_lnch_joined_lan = false;
    g_lnch_remote_lan = false;
    g_lnch_remote_lan_state = YxLanLobbyState{};
    g_lnch_lan_endpoint.clear();
}

// An id starting with "lan:" carries a LAN endpoint; any other goes to the lobby server's client.
// For a LAN lobby it returns 0, -1 for no endpoint or no seat, -2 for a wrong password and -3 when
// the host cannot be reached.
int32_t yx_np_join(const char* lobby_id, const char* password, char* guest_bind)
{
    // One above the LAN base port, so that a guest and a host on the same machine do not ask for
    // the same default port.
    const std::string fallback_bind = "0.0.0.0:" + std::to_string(yx_np_lan_port_base() + 1);
    std::string bind = fallback_bind;
    if (guest_bind != nullptr) {
        if (guest_bind_usable(guest_bind))
            bind.assign(guest_bind, strnlen(guest_bind, kGuestBindChars));
        else
            yx_copy_text(guest_bind, kGuestBindChars + 1, fallback_bind.c_str());
    }
    const std::string id = lobby_id != nullptr ? lobby_id : "";
    if (id.rfind(kLanPrefix, 0) != 0) {
        yx_lan_forget_remote();
        g_lnch_hosting_lan = false;
        psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
        return psx_lobby_join(lobby_id, password != nullptr ? password : "", bind.c_str());
    }
    const std::string endpoint = id.substr(std::strlen(kLanPrefix));
    if (endpoint.empty())
        return -1;
    if (psx_lobby_in_lobby())
        psx_lobby_leave();
    yx_lan_adopt_discovered_options(endpoint);
    const std::string host_part = yx_endpoint_host(endpoint);
    KNetSockAddr host{};
    if (host_part.empty() || host_part.size() > kYxHostPartMax || !yx_lan_endpoint_addr(endpoint, &host))
        return -3;
    // The ping comes before the lobby file is consulted, so a file left behind by a host that no
    // longer runs is not joined.
    if (!probe_host(host))
        return -3;
    YxLanLobbyState file;
    // A lobby file with the same endpoint means the host runs on this machine, and the file is
    // used instead of join datagrams. A different endpoint text takes the remote path.
    if (yx_lan_read_file_state(&file) && !g_lnch_hosting_lan && file.endpoint == endpoint)
        return join_same_machine(file, endpoint, password);
    return join_remote(endpoint, host, password);
}

// Applies a datagram from the host to the remote copy of the lobby. A kick or an error ends the
// membership, a start marks the match started, and an update replaces the copy and settles the
// seat again.
void yx_lan_joiner_datagram(const char* text)
{
    if (yx_is(text, kYxKick) || yx_is(text, kYxErr)) {
        yx_lan_forget_remote();
        return;
    }
    if (yx_is(text, kYxStart)) {
        g_lnch_remote_lan_state.started = true;
        yx_lan_apply_start(text, &g_lnch_remote_lan_state);
        return;
    }
    // Starts from the current copy and replaces it after a successful parse, so a malformed update
    // changes nothing.
    YxLanLobbyState s = g_lnch_remote_lan_state;
    YxLanSlotBios bios[kYxLanMaxSeats];
    const int version = yx_lan_parse_update(text, &s, bios);
    if (version == 0)
        return;
    yx_np_lan_sync_legacy_names(s);
    s.endpoint = g_lnch_lan_endpoint;
    g_lnch_remote_lan_state = s;
    int seat = -1;
    // Version 2 carries no ids, and the host may have altered the name to make it unique. The
    // remembered seat is therefore trusted while it has a name, and the name search serves as
    // fallback.
    if (version == 2) {
        const int mine = g_lnch_lan_my_slot;
        seat = mine >= 0 && mine < s.seat_count && !s.seat_names[mine].empty() ? mine : seat_in(s, 2, false);
    } else {
        seat = seat_in(s, version, false);
    }
    // An update that no longer lists this player means the seat is gone, even if the kick datagram
    // was lost.
    if (seat < 0) {
        yx_lan_forget_remote();
        g_lnch_lan_my_slot = -1;
        return;
    }
    g_lnch_lan_my_slot = seat;
    if (version == 4) {
        for (int i = 0; i < kYxLanMaxSeats; ++i)
            g_lnch_lan_slot_bios[i] = bios[i];
        // The copy above overwrites this player's own entry as well, so the local one is put back
        // afterwards.
        yx_np_lan_sync_local_slot_bios();
    }
}

// Leaves in whichever role this process has: a host dismisses its peers and deletes the file, a
// remote joiner tells the host, and a same-machine joiner clears its seat in the file. The
// messages go out before yx_lan_forget_remote closes the socket. The online lobby is left as well,
// and its result is returned.
int32_t yx_np_leave()
{
    if (g_lnch_hosting_lan) {
        for (int i = 0; i < kYxLanMaxSeats; ++i)
            if (g_lnch_lan_peer_ok[i] != 0)
                yx_np_lan_udp_sendto(g_lnch_lan_peers[i], kYxKick);
        std::remove(yx_np_lan_file().c_str());
        g_lnch_hosting_lan = false;
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        KNetSockAddr host{};
        if (yx_lan_endpoint_addr(g_lnch_lan_endpoint, &host)) {
            // With a 36-character id the message takes 49 characters, well within the buffer.
            char text[160];
            std::snprintf(text, sizeof text, "TESK3 LEAVE\n%s\n", yx_np_lan_local_player_id());
            yx_np_lan_udp_sendto(host, text);
        }
    } else if (g_lnch_joined_lan) {
        YxLanLobbyState s;
        if (yx_np_read_lan_state(&s)) {
            const int seat = same_machine_seat(s);
            if (seat >= 0) {
                s.seat_names[seat].clear();
                s.seat_ids[seat].clear();
            }
            s.started = false;
            yx_np_write_lan_state(s);
        }
    }
    yx_lan_forget_remote();
    g_lnch_lan_my_slot = -1;
    g_lnch_pending_direct_launch = KeelLauncherCNetplayLaunch{};
    return psx_lobby_leave();
}

// More than a query for a same-machine joiner: it gets no datagrams, so this is where it learns of
// a kick or a closed lobby. The file is read again, the seat number follows a move, and a missing
// seat clears the joined state.
int32_t yx_np_in_lobby()
{
    if (g_lnch_joined_lan && !g_lnch_remote_lan) {
        YxLanLobbyState s;
        const int seat = yx_np_read_lan_state(&s) ? same_machine_seat(s) : -1;
        if (seat >= 0) {
            g_lnch_lan_my_slot = seat;
            return 1;
        }
        g_lnch_joined_lan = false;
        g_lnch_lan_endpoint.clear();
        g_lnch_lan_my_slot = -1;
        return psx_lobby_in_lobby();
    }
    if (g_lnch_hosting_lan) {
        YxLanLobbyState s;
        // For a host the lobby exists as long as its file can be read and names an endpoint.
        return yx_np_read_lan_state(&s) ? 1 : 0;
    }
    return g_lnch_joined_lan ? 1 : psx_lobby_in_lobby();
}
