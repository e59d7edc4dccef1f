// Starting a match: the host's start (LAN or online), the launch-pending test every launcher polls,
// and the launch record the shell turns into the netplay configuration.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/lobby/psx_lobby.h"

// The `valid` field doubles as the pending flag. Once prepare_lan_launch sets it,
// yx_np_launch_pending answers 1 and yx_np_fill_launch copies this record, until
// yx_np_clear_launch_pending resets it.
KeelLauncherCNetplayLaunch g_lnch_pending_direct_launch{};

namespace {

constexpr int kSupportedPlayers = 2;
// Slots are tested against this before they become shift counts, because shifting a 32-bit value
// by 32 or more, or by a negative count, is undefined.
constexpr int kMaskBits = 32;
constexpr const char* kOpenBios = "openbios";

// The seats whose players reached this host over the network when its match began.
uint32_t s_match_remote_seats = 0;

// Folds missing settings and an empty path into one null result, so both start functions pass on a
// single form of "no BIOS chosen".
const char* settings_bios(const KeelLauncherCSettings* settings)
{
    return settings != nullptr && settings->bios_path[0] != '\0' ? settings->bios_path : nullptr;
}

// Only marks the lobby as started and tells the peers. The host's own launch record is built
// later, when yx_np_launch_pending polls and reads the start flag back. Returns 0 on success and
// -1 when the lobby is unreadable, has too few players or cannot be written.
int32_t start_lan(const KeelLauncherCSettings* settings)
{
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s) || yx_np_lan_occupied_seats(s) < kYxLanMinSeats)
        return -1;
    yx_np_refresh_bios_offer(settings_bios(settings));
    // A seat that never spoke to this host over the network (a player on this machine, who joined
    // through the lobby file) has told it no offer: it counts as needing the program's own image,
    // which is also what that player boots, since no start datagram reaches it.
    for (int i = 0; i < kYxLanMaxSeats; ++i)
        if (i != s.host_seat && g_lnch_lan_peer_ok[i] == 0)
            g_lnch_lan_slot_bios[i] = YxLanSlotBios{};
    YxLanLobbyState again;
    if (yx_np_read_lan_state(&again)) {
        yx_np_lan_sync_local_slot_bios();
        yx_np_lan_settle_session_bios(again);
    } else {
        yx_np_set_session_bios_token(kOpenBios);
        std::printf("corvane: LAN settled session BIOS = %s\n", kOpenBios);
        std::fflush(stdout);
    }
    s.started = true;
    s.session_counter += 1;
    // Zero stands for "no counter" in the launch record and the datagrams, so a wrap from
    // 4294967295 goes on to 1.
    if (s.session_counter == 0)
        s.session_counter = 1;
    // The write comes before the update: if it fails, no peer is told of a match that the host
    // would not find pending itself.
    if (!yx_np_write_lan_state(s))
        return -1;
    // The update carries the start flag; the start datagram follows it with the token.
    yx_np_lan_send_update_to_peers();
    return 0;
}

int32_t start_online(const KeelLauncherCSettings* settings)
{
    if (psx_lobby_is_host() == 0)
        return -1;
    yx_np_refresh_bios_offer(settings_bios(settings));
    psx_lobby_set_ready(1);
    PsxLobbyMatchCaps caps = yx_netplay_caps_from_settings(settings);
    psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios);
    // Cleared first so that a token from an earlier match cannot survive. The two known tokens are
    // copied, an empty one becomes "openbios", and any other leaves this empty although it still
    // travels in `caps`.
    g_lnch_session_bios.clear();
    if (std::strcmp(caps.session_bios, kOpenBios) == 0 || std::strcmp(caps.session_bios, "scph1001") == 0)
        g_lnch_session_bios = caps.session_bios;
    else if (caps.session_bios[0] == '\0')
        g_lnch_session_bios = kOpenBios;
    std::printf("corvane: lobby settled session BIOS = %s\n",
                caps.session_bios[0] != '\0' ? caps.session_bios : kOpenBios);
    std::fflush(stdout);
    return psx_lobby_request_start(&caps);
}

// Turns the lobby state into the launch record and closes the lobby socket, so it must run once
// per match. yx_np_launch_pending ensures that by testing `valid` first.
void prepare_lan_launch(const YxLanLobbyState& s)
{
    // The remote seats are noted before the socket closes, since the peers' addresses go with it.
    // yx_np_lan_release_match_seats uses the mask after the match; a joiner's mask stays 0.
    s_match_remote_seats = 0;
    for (int i = 0; g_lnch_hosting_lan && i < s.seat_count; ++i)
        if (i != s.host_seat && g_lnch_lan_peer_ok[i] != 0)
            s_match_remote_seats |= 1u << i;
    yx_np_lan_udp_close();
    KeelLauncherCNetplayLaunch& l = g_lnch_pending_direct_launch;
    l = {};
    l.valid = 1;
    // A joiner that has not learned its seat yet holds a negative slot and is taken as seat 1.
    l.local_slot = g_lnch_hosting_lan ? s.host_seat : (g_lnch_lan_my_slot < 0 ? 1 : g_lnch_lan_my_slot);
    l.input_player = -1;
    l.session_id = s.session_counter != 0 ? s.session_counter : 1;
    l.input_delay = g_lnch_lobby_input_delay;
    l.prediction = g_lnch_lobby_input_prediction;
    l.supported_players = kSupportedPlayers;
    l.rollback = yx_flag(g_lnch_rollback);
    // Starting `highest` at the local slot keeps this player inside slot_count even when the seat
    // list does not show them.
    int named = 0, highest = l.local_slot;
    uint32_t mask = 0;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.seat_names[i].empty())
            ++named;
        if (s.seat_names[i].empty() && s.seat_ids[i].empty())
            continue;
        mask |= 1u << i;
        highest = std::max(highest, i);
    }
    // Seats can have gaps, so the highest seat counts as well as the number of names. With seats 0
    // and 2 taken, `named` is 2 and `highest` is 2, giving slot_count 3 and seat_mask 5.
    l.slot_count = std::max(named, highest + 1);
    // With no occupied seat listed, every seat below slot_count is marked: slot_count 2 gives mask
    // 3.
    l.seat_mask = mask != 0 ? mask : (1u << l.slot_count) - 1;
    if (g_lnch_hosting_lan) {
        const size_t colon = s.endpoint.rfind(':');
        // The host listens on all interfaces at the port its lobby advertised, so the joiners'
        // peer_endpoint, which is that same endpoint, leads to it.
        const std::string port = colon == std::string::npos ? "7777" : s.endpoint.substr(colon + 1);
        yx_copy_text(l.bind_endpoint, sizeof l.bind_endpoint, ("0.0.0.0:" + port).c_str());
    } else {
        // Port 0 lets the system pick a free port; a joiner only needs to know where the host is.
        yx_copy_text(l.bind_endpoint, sizeof l.bind_endpoint, "0.0.0.0:0");
        yx_copy_text(l.peer_endpoint, sizeof l.peer_endpoint, s.endpoint.c_str());
    }
}

// Collects one bit per listed member, adds the local seat, then drops seats at or above
// slot_count. Members in slots 0 and 3 with local slot 1 give binary 1011, which slot_count 2 cuts
// to 3. slot_count must stay below 32 for the shift.
uint32_t online_seat_mask(const PsxLobbyJoinInfo& info, int slot_count)
{
    uint32_t mask = 0;
    for (int i = 0; i < psx_lobby_member_count(); ++i) {
        PsxLobbyMember m{};
        if (psx_lobby_member_get(i, &m) != 0 && m.slot >= 0 && m.slot < kMaskBits)
            mask |= 1u << m.slot;
    }
    const bool local_fits = info.local_slot >= 0 && info.local_slot < kMaskBits;
    if (local_fits)
        mask |= 1u << info.local_slot;
    const uint32_t below = (1u << slot_count) - 1;
    // With neither a usable local slot nor a member, all seats are assumed taken, so the mask is
    // not empty.
    if (!local_fits && mask == 0)
        return below;
    return mask & below;
}

}  // namespace

// Only a LAN host takes the LAN path. Everyone else reaches start_online, which refuses unless the
// online lobby names this process as host.
int32_t yx_np_request_start(const KeelLauncherCSettings* settings)
{
    return g_lnch_hosting_lan ? start_lan(settings) : start_online(settings);
}

// More than a query: the first poll that finds a LAN start builds the record and closes the lobby
// socket. Later polls return 1 from the stored record without reading the lobby.
int32_t yx_np_launch_pending()
{
    if (!yx_np_lan_mode())
        return g_lnch_pending_direct_launch.valid != 0 ? 1 : psx_lobby_launch_pending();
    if (g_lnch_pending_direct_launch.valid != 0)
        return 1;
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s) || !s.started)
        return 0;
    // A remote joiner waits for the start datagram: it carries the BIOS the match boots. A joiner on
    // this machine gets none; its seat made the host settle on the program's own image.
    if (!g_lnch_hosting_lan && g_lnch_session_bios.empty()) {
        if (g_lnch_remote_lan)
            return psx_lobby_launch_pending();
        yx_np_set_session_bios_token(kOpenBios);
    }
    prepare_lan_launch(s);
    return 1;
}

void yx_np_lan_release_match_seats(YxLanLobbyState* s)
{
    for (int i = 0; i < kYxLanMaxSeats; ++i) {
        if ((s_match_remote_seats & (1u << i)) == 0 || i == s->host_seat)
            continue;
        s->seat_names[i].clear();
        s->seat_ids[i].clear();
        g_lnch_lan_slot_bios[i] = YxLanSlotBios{};
    }
    // Emptying the mask makes a second call free nothing, so a player who has joined again in the
    // meantime keeps the seat.
    s_match_remote_seats = 0;
}

void yx_np_lan_reopen_after_match()
{
    if (!g_lnch_hosting_lan && !g_lnch_joined_lan)
        return;
    YxLanLobbyState s;
    if (yx_np_read_lan_state(&s)) {
        // If the flag stayed set, the next poll after the record is cleared would take the old
        // start for a new one.
        s.started = false;
        if (g_lnch_hosting_lan)
            yx_np_lan_release_match_seats(&s);
        yx_np_write_lan_state(s);
    }
    if (g_lnch_hosting_lan && !g_lnch_lan_endpoint.empty()) {
        yx_np_lan_udp_close();
        yx_np_lan_udp_ensure(1, yx_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str()));
        if (yx_np_read_lan_state(&s))
            yx_np_lan_send_update_to_peers();
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        yx_np_lan_udp_close();
        yx_np_lan_udp_ensure(0, 0);
        g_lnch_lan_join_pulse_ms = 0;
    }
}

// Both sources are cleared because yx_np_launch_pending consults either; one left over would
// report the finished launch again.
void yx_np_clear_launch_pending()
{
    g_lnch_pending_direct_launch = KeelLauncherCNetplayLaunch{};
    psx_lobby_clear_launch_pending();
}

// A prepared LAN record wins. Otherwise the record is put together from the online join info and
// match options, and when either is absent or not valid the function returns 0 with `*out`
// untouched.
int32_t yx_np_fill_launch(KeelLauncherCNetplayLaunch* out)
{
    if (out == nullptr)
        return 0;
    if (g_lnch_pending_direct_launch.valid != 0) {
        *out = g_lnch_pending_direct_launch;
        return 1;
    }
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (info == nullptr || info->valid == 0 || caps == nullptr || caps->valid == 0)
        return 0;
    *out = {};
    out->valid = 1;
    out->local_slot = info->local_slot;
    out->session_id = uint32_t(info->session_id);
    out->input_player = -1;
    yx_copy_text(out->bind_endpoint, sizeof out->bind_endpoint, info->bind);
    yx_copy_text(out->peer_endpoint, sizeof out->peer_endpoint, info->peer);
    out->input_delay = caps->input_delay;
    out->prediction = yx_clamp_prediction(caps->input_prediction);
    out->supported_players = kSupportedPlayers;
    // Fixed at two slots, so online_seat_mask can only report seats 0 and 1.
    out->slot_count = kSupportedPlayers;
    out->seat_mask = online_seat_mask(*info, out->slot_count);
    // LAN play never relays input. Online, the match options may demand it, and two equal,
    // non-empty endpoints for host and guest switch it on as well.
    if (yx_np_lan_mode()) {
        out->force_input_relay = 0;
    } else if (caps->force_input_relay != 0) {
        out->force_input_relay = 1;
    } else if (info->host_endpoint[0] != '\0' && std::strcmp(info->host_endpoint, info->guest_endpoint) == 0) {
        out->force_input_relay = 1;
        std::fprintf(stderr, "corvane: launch force_input_relay inferred (host_endpoint==guest_endpoint=%s)\n",
                     info->host_endpoint);
    }
    out->force_turn = yx_flag(caps->force_turn);
    out->rollback = yx_flag(caps->rollback);
    if (caps->session_bios[0] != '\0')
        yx_np_set_session_bios_token(caps->session_bios);
    return 1;
}
