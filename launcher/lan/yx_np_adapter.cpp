// The launcher's netplay record: each slot uses the LAN lobby in LAN mode and the online lobby
// client otherwise; the match options and the per-frame service.
#include "launcher/lan/yx_np_adapter.h"

#include <cstring>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/lobby/psx_lobby.h"

namespace {

// Null until a rule is installed, which counts as not forced; the rule is asked afresh on each
// use, so its answer may change while the launcher runs.
int (*g_yx_np_digital_pads_forced)() = nullptr;
// The offer as it stood when ready was last sent from the pump; it means nothing until the flag
// below is set.
PsxLobbyBiosOffer s_last_offer{};
bool s_have_last_offer = false;

bool digital_forced() { return g_yx_np_digital_pads_forced != nullptr && g_yx_np_digital_pads_forced() != 0; }

// The online host's published capabilities, when this process is not in a LAN lobby.
const PsxLobbyMatchCaps* published_caps()
{
    // In LAN mode the local options must answer, even if the online client still holds
    // capabilities from a host.
    if (yx_np_lan_mode())
        return nullptr;
    const PsxLobbyMatchCaps* c = psx_lobby_match_caps();
    // A record not marked valid counts as absent, so its fields are never read as settings.
    return c != nullptr && c->valid != 0 ? c : nullptr;
}

// Shared tail of the option setters. Only an online host publishes the change to its lobby; for
// anyone else the new value just stays in the local option. The result is 0 in either case.
int32_t after_set()
{
    if (psx_lobby_in_lobby() && psx_lobby_is_host())
        yx_np_push_match_caps();
    return 0;
}

// Outside LAN mode an online player is always ready, and a changed BIOS offer is sent again.
void keep_online_ready()
{
    if (yx_np_lan_mode() || !psx_lobby_in_lobby())
        return;
    // The offer is refreshed before it is read, so that the comparison below sees the current one
    // and not that of an earlier frame.
    yx_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* o = psx_lobby_bios_offer();
    // A missing offer is compared as an all-zero one, so an offer that disappears also counts as a
    // change if any compared field was set.
    const PsxLobbyBiosOffer now = o != nullptr ? *o : PsxLobbyBiosOffer{};
    const bool changed = !s_have_last_offer || now.can_openbios != s_last_offer.can_openbios ||
                         now.can_scph1001 != s_last_offer.can_scph1001 ||
                         now.prefer_openbios != s_last_offer.prefer_openbios;
    // Sending ready is what carries a changed offer. If can_scph1001 goes from 0 to 1, ready is
    // sent once more although the player is ready already. The second test restores a ready state
    // that was lost without any change of offer. Remembering the offer here stops the same one
    // from being sent again every frame.
    if (changed || !psx_lobby_local_ready()) {
        psx_lobby_set_ready(1);
        s_last_offer = now;
        s_have_last_offer = true;
    }
}

}  // namespace

// One frame of network service, online and LAN. The online client is pumped first, so that the
// ready check at the end works on the state this frame brought in.
void yx_np_pump()
{
    psx_lobby_pump();
    if (yx_np_lan_browse_open()) {
        yx_np_lan_browse_pump();
    } else if (g_lan_browse_file_pending) {
        // Taken once, after browsing has closed. The flag is cleared before the mode is tested, so
        // in LAN mode the promotion is dropped and not put off until the lobby is left.
        g_lan_browse_file_pending = false;
        if (!yx_np_lan_mode())
            yx_np_lan_file_promote_without_rtt();
    }
    // Called in every mode; it returns at once when this process neither hosts nor has joined a
    // remote lobby.
    yx_np_lan_udp_pump();
    keep_online_ready();
}

namespace {

// A getter answers the online host's published value when there is one, else the option.
template <typename FromCaps>
int32_t answer_option(FromCaps from_caps, int option)
{
    // Published values go through `from_caps`, which brings them into range on the way out, while
    // the option was already limited when its setter stored it. With a local delay of 2 and a
    // published one of 3, the getter passes 3 to the clamp and the local 2 is not looked at.
    const PsxLobbyMatchCaps* c = published_caps();
    return c != nullptr ? from_caps(*c) : option;
}

// The value is stored even while a published one hides it, so a getter called right after a set
// may still answer the host's value; the stored one shows again once no published capabilities
// apply.
int32_t store_option(int* option, int value)
{
    *option = value;
    return after_set();
}

}  // namespace

int32_t yx_np_input_delay_get()
{
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_clamp_delay(c.input_delay); },
                         g_lnch_lobby_input_delay);
}
int32_t yx_np_input_delay_set(int32_t v) { return store_option(&g_lnch_lobby_input_delay, yx_clamp_delay(v)); }
int32_t yx_np_input_prediction_get()
{
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_clamp_prediction(c.input_prediction); },
                         g_lnch_lobby_input_prediction);
}
int32_t yx_np_input_prediction_set(int32_t v)
{
    return store_option(&g_lnch_lobby_input_prediction, yx_clamp_prediction(v));
}
int32_t yx_np_rollback_get()
{
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_flag(c.rollback); }, g_lnch_rollback);
}
int32_t yx_np_rollback_set(int32_t v) { return store_option(&g_lnch_rollback, yx_flag(v)); }
int32_t yx_np_force_turn_get()
{
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_flag(c.force_turn); }, g_lnch_force_turn);
}
int32_t yx_np_force_turn_set(int32_t v)
{
    // A LAN match never goes through a relay.
    return store_option(&g_lnch_force_turn, yx_np_lan_mode() ? g_lnch_force_turn : yx_flag(v));
}
int32_t yx_np_force_input_relay_get()
{
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_flag(c.force_input_relay); },
                         g_lnch_force_input_relay);
}
int32_t yx_np_force_input_relay_set(int32_t v) { return store_option(&g_lnch_force_input_relay, yx_flag(v)); }
int32_t yx_np_multitap_analog_get()
{
    // The rule is tested first because it overrides both the host's published value and the local
    // option.
    if (digital_forced())
        return 0;
    return answer_option([](const PsxLobbyMatchCaps& c) { return yx_flag(c.multitap_analog); }, g_lnch_multitap_analog);
}
int32_t yx_np_multitap_analog_set(int32_t v)
{
    // While the rule holds, a request for analog is stored as 0, so lifting the rule later does
    // not bring the request back.
    return store_option(&g_lnch_multitap_analog, v != 0 && !digital_forced());
}

namespace {

// The record's operations: each takes the (unused) user data first and forwards.
const char* op_default_url(void*) { return yx_np_default_url(); }
void op_set_lobby_url(void*, const char* url) { yx_np_set_lobby_url(url); }
int32_t op_connect(void*)
{
    const char* url = yx_np_default_url();
    auto identity = [] {
        psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
        psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
        psx_lobby_set_max_slots(g_lnch_game_players);
    };
    identity();
    const int r = psx_lobby_connect(url);
    // Connecting resets the client's lobby state, the identity with it.
    identity();
    // The identity is set again even when connecting failed; the caller gets the result of the
    // connect itself.
    return r;
}
int32_t op_connected(void*) { return psx_lobby_connected(); }
void op_pump(void*) { yx_np_pump(); }
void op_set_player_name(void*, const char* name) { yx_np_set_player_name(name); }
const char* op_player_name(void*) { return yx_np_player_name(); }
int32_t op_request_list(void*)
{
    // One refresh serves both kinds of lobby, but the status returned is that of the online
    // request alone.
    yx_np_lan_rescan();
    return psx_lobby_request_list();
}
int32_t op_list_count(void*) { return yx_np_list_count(); }
int32_t op_list_get(void*, int32_t i, KeelLauncherCNetplayLobby* row) { return yx_np_list_get(i, row); }
int32_t op_local_ip(void*, char* buf, int32_t size) { return yx_np_local_ip(buf, size); }
int32_t op_external_ip(void*, char* buf, int32_t size) { return yx_np_external_ip(buf, size); }
int32_t op_create(void*, const char* name, char* bind, const char* password, const KeelLauncherCSettings* settings,
                  int32_t lan, int32_t seats)
{
    return yx_np_create(name, bind, password, settings, lan, seats);
}
int32_t op_join(void*, const char* id, const char* password, char* bind) { return yx_np_join(id, password, bind); }
int32_t op_leave(void*) { return yx_np_leave(); }
int32_t op_in_lobby(void*) { return yx_np_in_lobby(); }
int32_t op_is_host(void*) { return yx_np_is_host(); }
int32_t op_member_count(void*) { return yx_np_member_count(); }
int32_t op_member_get(void*, int32_t i, KeelLauncherCNetplayMember* out) { return yx_np_member_get(i, out); }
int32_t op_move_member(void*, int32_t from, int32_t to) { return yx_np_move_member(from, to); }
// The ready operations go to the online client in LAN mode too, unlike the option getters, which
// switch by mode.
int32_t op_local_ready(void*) { return psx_lobby_local_ready(); }
int32_t op_all_ready(void*) { return psx_lobby_all_ready(); }
int32_t op_set_ready(void*, int32_t ready)
{
    // The BIOS offer is brought up to date before ready is sent, as in the per-frame check;
    // withdrawing ready needs no offer.
    if (ready != 0)
        yx_np_refresh_bios_offer(nullptr);
    return psx_lobby_set_ready(ready);
}
int32_t op_request_start(void*, const KeelLauncherCSettings* s) { return yx_np_request_start(s); }
int32_t op_launch_pending(void*) { return yx_np_launch_pending(); }
void op_clear_launch_pending(void*) { yx_np_clear_launch_pending(); }
int32_t op_fill_launch(void*, KeelLauncherCNetplayLaunch* out) { return yx_np_fill_launch(out); }
int32_t op_local_address_get(void*, int32_t i, KeelLauncherCNetplayLocalAddress* out)
{
    return yx_np_local_address_get(i, out);
}
int32_t op_kick_member(void*, int32_t seat) { return yx_np_kick_member(seat); }
const char* op_last_error(void*)
{
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    // An empty message is reported as null, so the caller has a single test for "no error". The
    // text returned is the client's own buffer and changes when the error is cleared.
    return info != nullptr && info->last_error[0] != '\0' ? info->last_error : nullptr;
}
void op_clear_last_error(void*)
{
    // Cutting the text at its first byte is enough, since the getter above looks only at that
    // byte.
    if (PsxLobbyJoinInfo* info = psx_lobby_join_info())
        info->last_error[0] = '\0';
}
int32_t op_input_delay_get(void*) { return yx_np_input_delay_get(); }
int32_t op_input_delay_set(void*, int32_t v) { return yx_np_input_delay_set(v); }
int32_t op_force_input_relay_get(void*) { return yx_np_force_input_relay_get(); }
int32_t op_force_input_relay_set(void*, int32_t v) { return yx_np_force_input_relay_set(v); }
int32_t op_lobby_max_slots(void*) { return yx_np_lobby_max_slots(); }
int32_t op_force_turn_get(void*) { return yx_np_force_turn_get(); }
int32_t op_force_turn_set(void*, int32_t v) { return yx_np_force_turn_set(v); }
int32_t op_rollback_get(void*) { return yx_np_rollback_get(); }
int32_t op_rollback_set(void*, int32_t v) { return yx_np_rollback_set(v); }
int32_t op_input_prediction_get(void*) { return yx_np_input_prediction_get(); }
int32_t op_input_prediction_set(void*, int32_t v) { return yx_np_input_prediction_set(v); }
int32_t op_multitap_analog_get(void*) { return yx_np_multitap_analog_get(); }
int32_t op_multitap_analog_set(void*, int32_t v) { return yx_np_multitap_analog_set(v); }
int32_t op_connecting(void*) { return psx_lobby_connecting(); }

}  // namespace

// The entries are matched by position, so their order must follow the structure's declaration. The
// leading null is the user data, entry 0, which puts op_connecting at 45 and the empty block at
// 46. An operation added or removed in the middle shifts those after it, and neighbours of the
// same signature would be swapped without a compile error.
const KeelLauncherCNetplayCallbacks g_lnch_netplay_record = {
    nullptr,
    op_default_url,
    op_set_lobby_url,
    op_connect,
    op_connected,
    op_pump,
    op_set_player_name,
    op_player_name,
    op_request_list,
    op_list_count,
    op_list_get,
    op_local_ip,
    op_external_ip,
    op_create,
    op_join,
    op_leave,
    op_in_lobby,
    op_is_host,
    op_member_count,
    op_member_get,
    op_move_member,
    op_local_ready,
    op_all_ready,
    op_set_ready,
    op_request_start,
    op_launch_pending,
    op_clear_launch_pending,
    op_fill_launch,
    op_local_address_get,
    op_kick_member,
    op_last_error,
    op_clear_last_error,
    op_input_delay_get,
    op_input_delay_set,
    op_force_input_relay_get,
    op_force_input_relay_set,
    op_lobby_max_slots,
    op_force_turn_get,
    op_force_turn_set,
    op_rollback_get,
    op_rollback_set,
    op_input_prediction_get,
    op_input_prediction_set,
    op_multitap_analog_get,
    op_multitap_analog_set,
    op_connecting,
    {},  // 46..49
    // 50..66: linked consoles, the lobby's mod download and guests' seat moves and swaps are not offered.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The record is static, so the pointer stays good for the life of the process.
const KeelLauncherCNetplayCallbacks* yx_np_netplay_record() { return &g_lnch_netplay_record; }
// Passing null lifts the rule. A multitap option already stored is not rewritten; the getter
// applies the rule when asked.
void yx_np_set_digital_pads_rule(int (*forced)()) { g_yx_np_digital_pads_forced = forced; }
// The online client learns this count as its slot maximum in op_connect, so a later change reaches
// it with the next connect.
void yx_np_set_game_players(int32_t players) { g_lnch_game_players = players; }
