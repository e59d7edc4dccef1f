// The lobby's members as the launcher lists them, for a LAN lobby or the online one.
#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/lobby/psx_lobby.h"

#include <algorithm>
#include <cstring>

namespace {

// `index` counts named seats, not seat numbers, so the list has no holes. With seats 0 and 2
// named, index 1 returns seat 2, and index 2 returns 0.
int32_t lan_member_get(int32_t index, KeelLauncherCNetplayMember* out)
{
    YxLanLobbyState s;
    if (!yx_np_read_lan_state(&s))
        return 0;
    int seen = 0;
    for (int i = 0; i < s.seat_count; ++i) {
        // The order of the test matters: `seen` advances only for named seats, because an empty
        // name ends the condition first.
        if (s.seat_names[i].empty() || seen++ != index)
            continue;
        const bool self = i == g_lnch_lan_my_slot;
        // Refreshes this player's own BIOS entry before it is copied into the row below.
        if (self)
            yx_np_lan_sync_local_slot_bios();
        *out = {};
        out->seat = i;
        yx_copy_text(out->name, sizeof out->name, s.seat_names[i].c_str());
        out->ready = 1;
        out->is_host = i == s.host_seat ? 1 : 0;
        // No latency is measured here for LAN seats; -1 marks it as unknown.
        out->latency_ms = -1;
        out->is_self = self ? 1 : 0;
        out->bios_known = g_lnch_lan_slot_bios[i].valid;
        out->has_scph = g_lnch_lan_slot_bios[i].can_scph1001;
        out->prefers_openbios = g_lnch_lan_slot_bios[i].prefer_openbios;
        return 1;
    }
    return 0;
}

int32_t online_member_get(int32_t index, KeelLauncherCNetplayMember* out)
{
    PsxLobbyMember m{};
    if (psx_lobby_member_get(index, &m) == 0)
        return 0;
    *out = {};
    out->seat = m.slot;
    yx_copy_text(out->name, sizeof out->name, m.display_name);
    out->ready = m.ready != 0 ? 1 : 0;
    const char* host = psx_lobby_host_player_id();
    const bool ids = host != nullptr && host[0] != '\0' && m.player_id[0] != '\0';
    // When either player id is missing, slot 0 is taken as the host.
    out->is_host = ids ? std::strcmp(host, m.player_id) == 0 : m.slot == 0;
    const char* me = psx_lobby_player_id();
    // Unlike the host test this has no fallback: without both ids the row is not marked as self.
    out->is_self = me != nullptr && me[0] != '\0' && m.player_id[0] != '\0' && std::strcmp(me, m.player_id) == 0;
    out->latency_ms = psx_lobby_member_latency_ms(m.slot);
    out->bios_known = m.offer.valid != 0 ? 1 : 0;
    out->has_scph = m.offer.can_scph1001 != 0 ? 1 : 0;
    out->prefers_openbios = m.offer.prefer_openbios != 0 ? 1 : 0;
    return 1;
}

// A configured count below the minimum is treated as unset and reported as 0.
int32_t own_seat_count_or_none()
{
    return g_lnch_host_max_slots >= kYxLanMinSeats ? g_lnch_host_max_slots : 0;
}

}  // namespace

// The LAN roles are settled first, so the online lobby is asked only when this process neither
// hosts nor joined a LAN lobby.
int32_t yx_np_is_host()
{
    if (g_lnch_hosting_lan)
        return 1;
    if (g_lnch_joined_lan)
        return 0;
    return psx_lobby_is_host();
}

// Inside a lobby the answer is at least 1, since the local player is there even while the list is
// empty or unreadable.
int32_t yx_np_member_count()
{
    if (yx_np_lan_mode()) {
        YxLanLobbyState s;
        return yx_np_read_lan_state(&s) ? std::max(1, yx_np_lan_occupied_seats(s)) : 1;
    }
    const int n = psx_lobby_member_count();
    return psx_lobby_in_lobby() ? std::max(1, n) : n;
}

int32_t yx_np_member_get(int32_t index, KeelLauncherCNetplayMember* out)
{
    if (out == nullptr)
        return 0;
    return yx_np_lan_mode() ? lan_member_get(index, out) : online_member_get(index, out);
}

// Prefers the size the lobby itself states and falls back to the local host setting. Online, 0
// also means not being in a lobby.
int32_t yx_np_lobby_max_slots()
{
    if (yx_np_lan_mode()) {
        YxLanLobbyState s;
        return yx_np_read_lan_state(&s) && s.seat_count >= kYxLanMinSeats ? s.seat_count : own_seat_count_or_none();
    }
    if (!psx_lobby_in_lobby())
        return 0;
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    // A size of 0 or 1 cannot hold a match, so it counts as not stated.
    if (info != nullptr && info->max_slots > 1)
        return info->max_slots;
    return own_seat_count_or_none();
}
