/*
 * Keeps one BIOS entry per seat and reduces them to a single session token. Entries are filled
 * from this machine's lobby offer or from the text tail of a join, and both routes leave a stored
 * entry with at least one runnable BIOS. Settling walks the named seats, picks a token and stores
 * it through the same setter that filters outside tokens, so the session string is either empty or
 * one of the two known names.
 */
#include "launcher/lan/yx_lan_bios.h"

#include <cstdio>
#include <cstring>

#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_text.h"
#include "netplay/lobby/psx_lobby.h"

YxLanSlotBios g_lnch_lan_slot_bios[kYxLanMaxSeats];
std::string g_lnch_session_bios;

namespace {
constexpr const char* kOpenBios = "openbios";
constexpr const char* kScph1001 = "scph1001";
void (*g_yx_np_bios_offer_refresh)(const char* bios_path) = nullptr;
}  // namespace

const std::string& yx_np_session_bios() { return g_lnch_session_bios; }

void yx_np_set_session_bios_token(const char* token)
{
    // Cleared before the check, so a rejected token also drops the one settled earlier.
    g_lnch_session_bios.clear();
    if (token != nullptr && (std::strcmp(token, kOpenBios) == 0 || std::strcmp(token, kScph1001) == 0))
        g_lnch_session_bios = token;
}

void yx_np_set_bios_offer_rule(void (*rule)(const char* bios_path)) { g_yx_np_bios_offer_refresh = rule; }

void yx_np_refresh_bios_offer(const char* bios_path)
{
    if (g_yx_np_bios_offer_refresh != nullptr)
        g_yx_np_bios_offer_refresh(bios_path);
}

void yx_np_lan_reset_slot_bios()
{
    for (YxLanSlotBios& e : g_lnch_lan_slot_bios)
        e = YxLanSlotBios{};
}

void yx_np_lan_sync_local_slot_bios()
{
    // The refresh comes first because the rule may change the offer read on the next line.
    yx_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* offer = psx_lobby_bios_offer();
    int seat = -1;
    if (g_lnch_hosting_lan) {
        YxLanLobbyState s;
        if (yx_np_read_lan_state(&s))
            seat = s.host_seat;
    } else {
        seat = g_lnch_lan_my_slot;
    }
    // Without a usable seat or a valid offer the seat's existing entry is left as it was.
    if (seat < 0 || seat >= kYxLanMaxSeats || offer == nullptr || offer->valid == 0)
        return;
    YxLanSlotBios& e = g_lnch_lan_slot_bios[seat];
    e.valid = 1;
    e.prefer_openbios = offer->prefer_openbios != 0 ? 1 : 0;
    if (offer->can_openbios != 0) {
        e.can_openbios = 1;
        e.can_scph1001 = offer->can_scph1001 != 0 ? 1 : 0;
    } else if (offer->can_scph1001 != 0) {
        e.can_openbios = 0;
        e.can_scph1001 = 1;
    } else {
        // An offer that can run neither BIOS is recorded as able to run openbios.
        e.can_openbios = 1;
        e.can_scph1001 = 0;
    }
}

void yx_np_lan_set_slot_bios_from_tail(int seat, const char* token, const char* can_openbios, const char* can_scph)
{
    if (seat < 0 || seat >= kYxLanMaxSeats)
        return;
    YxLanSlotBios& e = g_lnch_lan_slot_bios[seat];
    // Reset before parsing, so a missing or unknown tail leaves the default entry rather than what
    // an earlier occupant of the seat had.
    e = YxLanSlotBios{};
    const bool present = token != nullptr && token[0] != '\0' && can_openbios != nullptr && can_openbios[0] != '\0' &&
                         can_scph != nullptr && can_scph[0] != '\0';
    const bool open = present && std::strcmp(token, kOpenBios) == 0;
    if (!present || (!open && std::strcmp(token, kScph1001) != 0))
        return;
    e.valid = 1;
    e.prefer_openbios = open ? 1 : 0;
    e.can_openbios = yx_lead_number(can_openbios) != 0 ? 1 : 0;
    e.can_scph1001 = yx_lead_number(can_scph) != 0 ? 1 : 0;
    if (e.can_openbios == 0 && e.can_scph1001 == 0)
        e.can_openbios = 1;
}

std::string yx_np_lan_settle_session_bios(const YxLanLobbyState& s)
{
    bool examined = false, need_openbios = false, someone_prefers_openbios = false, host_prefers_scph = false;
    for (int i = 0; i < s.seat_count && i < kYxLanMaxSeats; ++i) {
        if (s.seat_names[i].empty())
            continue;
        examined = true;
        const YxLanSlotBios& e = g_lnch_lan_slot_bios[i];
        // A named seat with no valid entry counts as unable to run scph1001, which forces openbios
        // for the whole match.
        if (e.valid == 0 || e.can_scph1001 == 0)
            need_openbios = true;
        if (e.valid != 0 && e.prefer_openbios != 0)
            someone_prefers_openbios = true;
        if (e.valid != 0 && e.prefer_openbios == 0 && e.can_scph1001 != 0 && i == s.host_seat)
            host_prefers_scph = true;
    }
    // scph1001 needs every named seat to support it; after that the host's preference outweighs
    // the others. If all can run it and a guest prefers openbios, a host preferring scph1001 gets
    // scph1001, while a host preferring openbios gets openbios. With no named seats the result is
    // openbios.
    const bool scph = examined && !need_openbios && (!someone_prefers_openbios || host_prefers_scph);
    const char* token = scph ? kScph1001 : kOpenBios;
    yx_np_set_session_bios_token(token);
    std::printf("corvane: LAN settled session BIOS = %s\n", token);
    std::fflush(stdout);
    return token;
}
