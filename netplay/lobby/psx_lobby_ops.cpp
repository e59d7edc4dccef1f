// The lobby client's operations: identity, list, membership requests and leaving, ready and start,
// and the session BIOS the members agree on.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "netplay/lobby/psx_lobby_internal.h"

namespace {

// Serves callers from one shared record, g_lc: getters read it, while requests check its
// connection, lobby and host flags, build a JSON message in a stack buffer and hand it to
// lobby_send_request. Most requests return -1 when a guard or the message building fails, and
// otherwise what the send returned. Identity, disc fingerprint and slot limit have to be set
// before create or join, because those copy the stored values into their message. BIOS offers feed
// the ready message, and the members' offers then decide the session BIOS that a start request
// fills in. Leaving goes through a reset that also stops the round-trip probes.
constexpr size_t kCreateMessage = 1536, kJoinMessage = 1024, kKickMessage = 64;
constexpr size_t kMoveMessage = 96, kCapsMessage = 896, kReadyMessage = 384;
constexpr size_t kFingerprintDigits = 64;
constexpr int kMinSlots = 2;

// Treats null and empty alike, so callers can nest it into a chain: argument first, then the
// stored value, then a literal.
const char* or_default(const char* value, const char* fallback)
{
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// Guards every index into seat_rtt_ms made from a caller's slot, as well as the slots sent by kick
// and move.
bool seat_ok(int slot)
{
    return slot >= 0 && slot < PSX_LOBBY_MAX_MEMBERS;
}

bool host_in_lobby()
{
    return psx_lobby_connected() != 0 && g_lc.in_lobby != 0 && g_lc.is_host != 0;
}

// Sends a message that carries an optional match-settings object.
int send_with_caps(const char* op, const PsxLobbyMatchCaps* caps)
{
    char msg[kCapsMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, op);
    if (caps != nullptr && caps->valid != 0)
        append_match_caps_json(&out, caps);
    if (!lobby_json_end(&out))
        return -1;
    return lobby_send_request(msg);
}

}  // namespace

void psx_lobby_set_display_name(const char* name)
{
    if (name != nullptr)
        lobby_copy(g_lc.display_name, sizeof g_lc.display_name, name);
}

const char* psx_lobby_display_name()
{
    return g_lc.display_name;
}

const char* psx_lobby_player_id()
{
    return g_lc.player_id;
}

// An absent version is stored as "0.0.0", so the stored version is never left empty by this call.
void psx_lobby_set_game_identity(const char* name, const char* version)
{
    lobby_copy(g_lc.game_name, sizeof g_lc.game_name, name);
    lobby_copy(g_lc.game_version, sizeof g_lc.game_version, or_default(version, "0.0.0"));
}

const char* psx_lobby_game_version()
{
    return g_lc.game_version[0] != '\0' ? g_lc.game_version : "0.0.0";
}

// Accepts exactly 64 hexadecimal digits and stores them in lower case, so equal fingerprints
// compare equal as text whatever case the caller used. Anything else, including null, leaves the
// stored fingerprint empty.
void psx_lobby_set_disc_fp(const char* fp)
{
    g_lc.disc_fp[0] = '\0';
    if (fp == nullptr || std::strlen(fp) != kFingerprintDigits)
        return;
    // The whole text is checked before the first digit is written, so a bad character at the end
    // cannot leave a partial fingerprint behind. The cast to unsigned char is required because
    // isxdigit is undefined for negative char values.
    for (size_t i = 0; i < kFingerprintDigits; ++i)
        if (std::isxdigit(static_cast<unsigned char>(fp[i])) == 0)
            return;
    for (size_t i = 0; i < kFingerprintDigits; ++i)
        g_lc.disc_fp[i] = char(std::tolower(static_cast<unsigned char>(fp[i])));
    g_lc.disc_fp[kFingerprintDigits] = '\0';
}

const char* psx_lobby_disc_fp()
{
    return g_lc.disc_fp;
}

// Clamps instead of rejecting: 1 becomes 2, and anything above PSX_LOBBY_MAX_MEMBERS becomes that
// maximum. Only a later create sends the value; a lobby already made is not told.
void psx_lobby_set_max_slots(int n)
{
    g_lobby_max_slots = n < kMinSlots ? kMinSlots : n > PSX_LOBBY_MAX_MEMBERS ? PSX_LOBBY_MAX_MEMBERS : n;
}

int psx_lobby_request_list()
{
    // Raised before the connection check, so it stays set even when this call returns -1.
    g_list_rtt_on_next_list = 1;
    if (psx_lobby_connected() == 0 || queue_list_request() != 0)
        return -1;
    // The request is already queued here; an open socket lets it go out at once, otherwise it
    // stays in the queue and the call still succeeds.
    if (g_lc.ws_open != 0)
        lobby_flush_queue();
    return 0;
}

int psx_lobby_list_count()
{
    return g_lc.lobby_count;
}

// Returns 1 and copies the entry, or returns 0 and leaves out untouched when the index is outside
// the current list.
int psx_lobby_list_get(int index, PsxLobbyListEntry* out)
{
    if (out == nullptr || index < 0 || index >= g_lc.lobby_count)
        return 0;
    *out = g_lc.lobbies[index];
    return 1;
}

// Sends the create request and remembers what later steps need: the game identity, the local bind
// text for the UDP probe, and valid match caps. It does not set in_lobby or is_host itself.
int psx_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const PsxLobbyMatchCaps* caps)
{
    if (psx_lobby_connected() == 0)
        return -1;
    // The stored identity changes only when a game name is given. With "A" and "1.0" stored,
    // passing "B" without a version keeps "1.0"; passing only version "2.0" sends "A" with "2.0"
    // but leaves "1.0" stored.
    if (game_name != nullptr && game_name[0] != '\0') {
        lobby_copy(g_lc.game_name, sizeof g_lc.game_name, game_name);
        if (game_version != nullptr && game_version[0] != '\0')
            lobby_copy(g_lc.game_version, sizeof g_lc.game_version, game_version);
        else if (g_lc.game_version[0] == '\0')
            lobby_copy(g_lc.game_version, sizeof g_lc.game_version, "0.0.0");
    }
    char msg[kCreateMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "create");
    lobby_json_str(&out, "name", or_default(name, "Lobby"));
    lobby_json_str(&out, "game_name", or_default(game_name, or_default(g_lc.game_name, "Game")));
    lobby_json_str(&out, "game_version", or_default(game_version, or_default(g_lc.game_version, "0.0.0")));
    lobby_json_str(&out, "password", password);
    lobby_json_num(&out, "max_slots", g_lobby_max_slots);
    lobby_json_str(&out, "host_bind", or_default(host_bind, "0.0.0.0:7777"));
    lobby_json_str(&out, "display_name", or_default(g_lc.display_name, "Host"));
    lobby_json_str(&out, "disc_fp", g_lc.disc_fp);
    if (caps != nullptr && caps->valid != 0)
        append_match_caps_json(&out, caps);
    lobby_copy(g_lc.local_bind, sizeof g_lc.local_bind, host_bind);
    // Clears the error of an earlier attempt so that it is not taken for the outcome of this one.
    g_lc.join.last_error[0] = '\0';
    if (caps != nullptr && caps->valid != 0)
        g_lc.match_caps = *caps;
    if (!lobby_json_end(&out))
        return -1;
    return lobby_send_request(msg);
}

// The game identity and disc fingerprint come from the stored values, since this call has no
// parameters for them. The bind text is kept for lobby_rtt_ensure, which may open the guest's
// probe on it.
int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind)
{
    if (psx_lobby_connected() == 0 || lobby_id == nullptr)
        return -1;
    char msg[kJoinMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "join");
    lobby_json_str(&out, "lobby_id", lobby_id);
    lobby_json_str(&out, "password", password);
    lobby_json_str(&out, "guest_bind", or_default(guest_bind, "0.0.0.0:7778"));
    lobby_json_str(&out, "display_name", or_default(g_lc.display_name, "Guest"));
    lobby_json_str(&out, "game_name", g_lc.game_name);
    lobby_json_str(&out, "game_version", or_default(g_lc.game_version, "0.0.0"));
    lobby_json_str(&out, "disc_fp", g_lc.disc_fp);
    lobby_copy(g_lc.local_bind, sizeof g_lc.local_bind, guest_bind);
    g_lc.join.last_error[0] = '\0';
    if (!lobby_json_end(&out))
        return -1;
    return lobby_send_request(msg);
}

// Local state is cleared without waiting for an answer, and the send result is ignored, so leaving
// succeeds even while disconnected. The message goes first, while the lobby state still exists.
int psx_lobby_leave()
{
    lobby_send_request("{\"op\":\"leave\"}");
    lobby_reset_lobby_state(false);
    return 0;
}

int psx_lobby_kick(int slot)
{
    if (!host_in_lobby() || !seat_ok(slot))
        return -1;
    char msg[kKickMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "kick");
    lobby_json_num(&out, "slot", slot);
    return lobby_json_end(&out) ? lobby_send_request(msg) : -1;
}

// Both seats must be in range and different. The member table is not changed here; only the
// request is sent.
int psx_lobby_move_member(int from_slot, int to_slot)
{
    if (!host_in_lobby() || !seat_ok(from_slot) || !seat_ok(to_slot) || from_slot == to_slot)
        return -1;
    char msg[kMoveMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "move");
    lobby_json_num(&out, "from_slot", from_slot);
    lobby_json_num(&out, "to_slot", to_slot);
    return lobby_json_end(&out) ? lobby_send_request(msg) : -1;
}

int psx_lobby_in_lobby()
{
    return int(g_lc.in_lobby);
}

int psx_lobby_is_host()
{
    return int(g_lc.is_host);
}

const char* psx_lobby_host_player_id()
{
    return g_lc.host_player_id;
}

// Returns the live record, not a copy, so a caller's writes change the state that the probes and
// the ready check read.
PsxLobbyJoinInfo* psx_lobby_join_info()
{
    return &g_lc.join;
}

int psx_lobby_member_count()
{
    return g_lc.member_count;
}

int psx_lobby_member_get(int index, PsxLobbyMember* out)
{
    if (out == nullptr || index < 0 || index >= g_lc.member_count)
        return 0;
    *out = g_lc.members[index];
    return 1;
}

// Returns -1 for a bad slot, for the local player's own seat, and for a seat not measured since
// the last reset.
int psx_lobby_member_latency_ms(int slot)
{
    if (!seat_ok(slot))
        return -1;
    // Without this check an empty own id could match a member entry whose id is also empty.
    if (g_lc.player_id[0] != '\0') {
        const int own = lobby_find_member(g_lc.player_id);
        if (own >= 0 && g_lc.members[own].slot >= 0 && g_lc.members[own].slot == slot)
            return -1;
    }
    return g_lc.seat_rtt_ms[slot];
}

int psx_lobby_member_is_host(const PsxLobbyMember* member)
{
    return member != nullptr && member->player_id[0] != '\0' &&
                   std::strcmp(member->player_id, g_lc.host_player_id) == 0
               ? 1
               : 0;
}

int psx_lobby_local_ready()
{
    return int(g_lc.local_ready);
}

// The server's flag alone is not enough: a lone player in a lobby gets 0, because player_count
// must exceed 1.
int psx_lobby_all_ready()
{
    return g_lc.all_ready != 0 && g_lc.in_lobby != 0 && g_lc.join.player_count > 1 ? 1 : 0;
}

const PsxLobbyMatchCaps* psx_lobby_match_caps()
{
    return &g_lc.match_caps;
}

// The host's local copy is updated before the message is sent, so psx_lobby_match_caps shows the
// new settings immediately.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps)
{
    if (!host_in_lobby() || caps == nullptr || caps->valid == 0)
        return -1;
    g_lc.match_caps = *caps;
    return send_with_caps("set_match_caps", caps);
}

void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer)
{
    g_lc.bios_offer = offer != nullptr ? *offer : PsxLobbyBiosOffer{};
    // A valid offer must name at least one usable BIOS. One that claims neither is turned into an
    // offer of openbios.
    if (g_lc.bios_offer.valid != 0 && g_lc.bios_offer.can_openbios == 0 && g_lc.bios_offer.can_scph1001 == 0)
        g_lc.bios_offer.can_openbios = 1;
}

const PsxLobbyBiosOffer* psx_lobby_bios_offer()
{
    return &g_lc.bios_offer;
}

// Writes "scph1001" only when the known offers allow it, and "openbios" otherwise. Returns -1
// without writing if out is null or holds fewer than 9 bytes, which is what either name needs with
// its NUL.
int psx_lobby_settle_session_bios(char* out, size_t size)
{
    constexpr size_t kNameBytes = 9;  // "scph1001" and its NUL
    if (out == nullptr || size < kNameBytes)
        return -1;
    bool any_member = false, all_scph = true, host_scph = false, any_openbios = false;
    for (int i = 0; i < g_lc.member_count; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        // An entry with neither id nor name is an empty seat and must not veto scph1001.
        if (m.player_id[0] == '\0' && m.display_name[0] == '\0')
            continue;
        any_member = true;
        // A missing offer counts as unable, so one member who has not sent an offer forces
        // openbios.
        if (m.offer.valid == 0 || m.offer.can_scph1001 == 0)
            all_scph = false;
        if (g_lc.host_player_id[0] != '\0' && std::strcmp(m.player_id, g_lc.host_player_id) == 0)
            host_scph = m.offer.can_scph1001 != 0 && m.offer.prefer_openbios == 0;
        if (m.offer.valid != 0 && m.offer.prefer_openbios != 0)
            any_openbios = true;
    }
    const PsxLobbyBiosOffer& local = g_lc.bios_offer;
    const char* pick = nullptr;
    // The tests run from strongest to weakest: a local player unable to run scph1001 settles it,
    // then a host who prefers scph1001 needs every member able, then an empty table without a
    // local offer falls back to openbios. All other cases weigh the members' preferences below.
    if (local.valid != 0 && local.can_scph1001 == 0)
        pick = "openbios";
    else if (local.valid != 0 && g_lc.is_host != 0 && local.prefer_openbios == 0)
        pick = all_scph ? "scph1001" : "openbios";
    else if (local.valid == 0 && !any_member)
        pick = "openbios";
    else {
        if (local.valid != 0 && local.prefer_openbios != 0)
            any_openbios = true;
        // Ability comes first, then the host's preference, then anyone's wish for openbios. If all
        // members can run scph1001 and the host prefers it, a guest preferring openbios still gets
        // scph1001; if the host prefers openbios, any_openbios is set and openbios wins.
        pick = !all_scph ? "openbios" : host_scph ? "scph1001" : any_openbios ? "openbios" : "scph1001";
    }
    lobby_copy(out, size, pick);
    return 0;
}

int psx_lobby_set_ready(int ready)
{
    if (psx_lobby_connected() == 0 || g_lc.in_lobby == 0)
        return -1;
    char msg[kReadyMessage];
    LobbyJsonOut out;
    lobby_json_begin(&out, msg, sizeof msg, "set_ready");
    lobby_json_bool(&out, "ready", ready != 0);
    const PsxLobbyBiosOffer& offer = g_lc.bios_offer;
    // The BIOS offer travels with the ready message, so an offer changed later reaches the others
    // only with another set_ready.
    if (offer.valid != 0) {
        char obj[160];
        std::snprintf(obj, sizeof obj,
                      ",\"bios_offer\":{\"v\":1,\"prefer\":\"%s\",\"can_openbios\":%s,\"can_scph1001\":%s}",
                      offer.prefer_openbios != 0 ? "openbios" : "scph1001", offer.can_openbios != 0 ? "true" : "false",
                      offer.can_scph1001 != 0 ? "true" : "false");
        lobby_json_raw(&out, obj);
    }
    return lobby_json_end(&out) ? lobby_send_request(msg) : -1;
}

// Host only. Without valid caps a bare start is sent and the stored match caps stay as they were.
int psx_lobby_request_start(const PsxLobbyMatchCaps* caps)
{
    if (!host_in_lobby())
        return -1;
    if (caps == nullptr || caps->valid == 0)
        return send_with_caps("start", nullptr);
    PsxLobbyMatchCaps copy = *caps;
    // A BIOS the caller already chose is kept; only an empty one is settled from the offers.
    // Working on a copy leaves the caller's caps unchanged, while the stored and the sent caps
    // carry the same BIOS.
    if (copy.session_bios[0] == '\0')
        psx_lobby_settle_session_bios(copy.session_bios, sizeof copy.session_bios);
    g_lc.match_caps = copy;
    return send_with_caps("start", &copy);
}

int psx_lobby_launch_pending()
{
    return int(g_lc.launch_pending);
}

void psx_lobby_clear_launch_pending()
{
    // Cleared before the probes are closed, because lobby_close_waiting_room_probes keeps
    // accept_signals up while a launch is pending.
    g_lc.launch_pending = 0;
    lobby_close_waiting_room_probes();
}

void psx_lobby_resume_waiting_room_rtt()
{
    // Has to come before the close for the same reason: with the flag still set, accept_signals
    // would survive. Once it is clear, the pumps may open fresh probes if the player is still in
    // the lobby.
    g_lc.match_signalling = 0;
    lobby_close_waiting_room_probes();
}

// Returns an index into the member table, not a seat number; the seat is that entry's slot field.
int lobby_find_member(const char* player_id)
{
    for (int i = 0; i < g_lc.member_count; ++i)
        if (std::strcmp(g_lc.members[i].player_id, player_id) == 0)
            return i;
    return -1;
}

// Returns the record to the state outside a lobby. from_server chooses the ending: true also wipes
// the join record, while false keeps it and drops the queued signals.
void lobby_reset_lobby_state(bool from_server)
{
    g_lc.match_signalling = 0;
    lobby_close_waiting_room_probes();
    // Must run before launch_pending is cleared below. A server-side end during a pending launch
    // thus leaves accept_signals as it was, whereas a local leave clears it in any case.
    if (g_lc.launch_pending == 0)
        g_lc.accept_signals = 0;
    lobby_rtt_close();
    g_lc.member_count = 0;
    g_lc.local_ready = g_lc.all_ready = g_lc.launch_pending = 0;
    lobby_host_adv_stop();
    g_lc.in_lobby = g_lc.is_host = 0;
    g_lc.host_player_id[0] = '\0';
    lobby_match_caps_clear(&g_lc.match_caps);
    g_lc.next_ping_ms = 0;
    // -1 marks a seat as unmeasured; since lobby_seat_rtt_raise only ever increases a value, this
    // is where old maxima are dropped.
    for (int32_t& rtt : g_lc.seat_rtt_ms)
        rtt = -1;
    if (from_server) {
        g_lc.join = PsxLobbyJoinInfo{};
    } else {
        psx_lobby_clear_signals();
        g_lc.accept_signals = 0;
    }
}
