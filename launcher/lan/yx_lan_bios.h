// BIOS agreement: what each seat can run and prefers, and the one BIOS token a match settles on
// ("openbios" or "scph1001") so that every player boots the same image.
#pragma once

#include <string>

#include "launcher/lan/yx_lan_state.h"

struct YxLanSlotBios {
    int valid = 0;
    int prefer_openbios = 1;
    int can_openbios = 1;
    int can_scph1001 = 0;
};

extern YxLanSlotBios g_lnch_lan_slot_bios[kYxLanMaxSeats];
extern std::string g_lnch_session_bios;

// The match's token; empty when none is settled. Setting takes only "openbios" or "scph1001";
// anything else (null too) empties the token.
const std::string& yx_np_session_bios();
void yx_np_set_session_bios_token(const char* token);

// Works out this machine's offer afresh (the application installs the rule; without one the offer
// the lobby client holds stands) and stores it with the lobby client.
void yx_np_set_bios_offer_rule(void (*rule)(const char* bios_path));
void yx_np_refresh_bios_offer(const char* bios_path);
// This machine's offer into its own seat's entry.
void yx_np_lan_sync_local_slot_bios();

void yx_np_lan_reset_slot_bios();
// A join's BIOS tail (token, can-openbios, can-scph1001); a tail that does not count gives the default.
void yx_np_lan_set_slot_bios_from_tail(int seat, const char* token, const char* can_openbios, const char* can_scph);
// The settled token over the named seats below the seat count; prints the settlement line.
std::string yx_np_lan_settle_session_bios(const YxLanLobbyState& state);
