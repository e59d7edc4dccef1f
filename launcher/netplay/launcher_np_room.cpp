/*
 * Turns the host's netplay callbacks into room state and sends the player's choices back. Each
 * frame np_room_frame pumps the host and decides whether the room stays; np_room_read_seats then
 * takes a snapshot of the members, and the BIOS note, the drag check and the drop work from that
 * snapshot. Settings live both in the model and at the host: the setters write the model first and
 * then the host, while the getters prefer the host's value. Callbacks are optional, so each is
 * tested before use and a missing one is skipped or replaced by a fallback.
 */
#include "launcher/netplay/launcher_np_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/mods/keel_launcher_mods.h"
#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_rules.h"

namespace {

constexpr const char* kUnavailable = "Unavailable";

void set_status(LauncherModel* m, const char* text) { launcher_copy_text(m->np_status, sizeof m->np_status, text); }

bool flag_of(int32_t (*get)(void*), void* user, bool fallback) { return get != nullptr ? get(user) != 0 : fallback; }

// Appends at the current end and puts ", " in front only when a name is already there: "A" then
// "B" gives "A, B". snprintf terminates inside the array, so the space left is at least one byte
// and a list that grows too long is cut, not overrun.
void append_name(NpSeatTable* t, const char* name)
{
    const size_t used = std::strlen(t->unconfirmed);
    std::snprintf(t->unconfirmed + used, sizeof t->unconfirmed - used, "%s%s", used > 0 ? ", " : "", name);
}

// The bound is the array size, not the seats shown: a member in seat 6 of a 4-seat lobby is stored
// but stays out of the counts.
bool seat_index_ok(int32_t seat) { return seat >= 0 && seat < kNpSeats; }

}  // namespace

bool np_room_in_lobby(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return false;
    return np->in_lobby != nullptr ? np->in_lobby(np->user) != 0 : m->np_room_open;
}

bool np_room_frame(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return false;
    // Pumping comes before the lobby check, so the check sees the state this frame's pump left.
    np_record_pump(m, np);
    if (np_room_in_lobby(m))
        return true;
    // The dialog flags fall with the room; left set, they would still be up when the next lobby
    // opens.
    m->np_room_open = m->np_settings_open = m->np_mods_open = false;
    return false;
}

int32_t np_room_seat_count(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->lobby_max_slots != nullptr) {
        const int32_t slots = np->lobby_max_slots(np->user);
        // A report of 0 or 1 counts as no report. A larger one is stored as it is and cut only for
        // the return: 12 leaves 12 in the model and returns 8. The stored number then serves as
        // the fallback if the host stops reporting.
        if (slots > 1) {
            m->np_lobby_players = slots;
            return std::min(slots, kNpSeats);
        }
    }
    const int32_t seats = m->np_lobby_players > 0 ? m->np_lobby_players : m->max_players;
    return np_seat_fallback(seats);
}

void np_room_read_seats(LauncherModel* m, NpSeatTable* t)
{
    *t = {};
    // The table has been zeroed and gets its seat count before the record is tested, so without a
    // record the caller still holds a valid table of open seats.
    t->seat_count = np_room_seat_count(m);
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    t->is_host = flag_of(np->is_host, np->user, false);
    const int32_t count = np->member_count != nullptr ? np->member_count(np->user) : 0;
    for (int32_t i = 0; i < count && np->member_get != nullptr; ++i) {
        KeelLauncherCNetplayMember r{};
        if (np->member_get(np->user, i, &r) == 0 || !seat_index_ok(r.seat))
            continue;
        // The name is used as a C string from here on, so it is terminated whatever the host
        // wrote.
        r.name[sizeof r.name - 1] = '\0';
        // Two members reporting the same seat leave the later one in it. A record without a name
        // is stored too, but its seat counts as open.
        t->members[r.seat] = r;
        t->occupied[r.seat] = r.name[0] != '\0';
    }
    // Counting waits until every member is placed, so a seat filled twice counts once and the
    // unconfirmed names come out in seat order.
    for (int32_t s = 0; s < t->seat_count; ++s) {
        if (!t->occupied[s])
            continue;
        ++t->occupied_count;
        if (t->members[s].ready == 0 && t->members[s].is_host == 0) {
            append_name(t, t->members[s].name);
            ++t->unconfirmed_count;
        }
    }
}

int32_t np_room_local_player_number(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return 1;
    if (np->fill_launch != nullptr) {
        KeelLauncherCNetplayLaunch launch{};
        // Slots count from 0 and players from 1, so local_slot 0 gives player 1. The launch is
        // only read here and stays pending.
        if (np->fill_launch(np->user, &launch) != 0 && launch.valid != 0 && launch.local_slot >= 0)
            return launch.local_slot + 1;
    }
    const char* own = m->settings.netplay_name;
    if (own[0] == '\0' && np->player_name != nullptr)
        own = np->player_name(np->user);
    // The null test has to come first, since player_name may have supplied the pointer.
    if (own == nullptr || own[0] == '\0' || np->member_count == nullptr || np->member_get == nullptr)
        return 1;
    const int32_t count = np->member_count(np->user);
    for (int32_t i = 0; i < count; ++i) {
        KeelLauncherCNetplayMember r{};
        if (np->member_get(np->user, i, &r) == 0)
            continue;
        r.name[sizeof r.name - 1] = '\0';
        // The match is exact, including case, and the first member with the name wins. One without
        // a seat is numbered by its place in the list: index 2 with seat -1 gives player 3.
        if (r.name[0] != '\0' && std::strcmp(r.name, own) == 0)
            return (r.seat >= 0 ? r.seat : i) + 1;
    }
    return 1;
}

NpBiosNote np_room_bios_note(const NpSeatTable& t)
{
    bool all_scph = true, host_openbios = false, host_seen = false;
    for (int32_t s = 0; s < t.seat_count; ++s) {
        if (!t.occupied[s])
            continue;
        const KeelLauncherCNetplayMember& r = t.members[s];
        host_seen = host_seen || r.is_host != 0;
        // A member whose BIOS is not known counts as lacking SCPH, and if that member is the host,
        // as running OpenBIOS.
        if (r.bios_known == 0) {
            all_scph = false;
            if (r.is_host != 0)
                host_openbios = true;
        } else {
            if (r.has_scph == 0)
                all_scph = false;
            if (r.is_host != 0)
                host_openbios = r.prefers_openbios != 0;
        }
    }
    if (!host_seen)
        return kNpBiosNoNote;
    // The host's choice outranks the others: with OpenBIOS at the host the answer is
    // kNpBiosHostOpenBios even if every player has SCPH. With SCPH at the host, one guest without
    // it is enough for kNpBiosSomeLack.
    return host_openbios ? kNpBiosHostOpenBios : all_scph ? kNpBiosAllScph : kNpBiosSomeLack;
}

bool np_room_match_runs_mods(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    return np != nullptr && np->lobby_mod_plan_count != nullptr;
}

void np_room_mods_summary(const LauncherModel* m, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    const KeelLauncherCModProvider* mods = m != nullptr ? m->mods : nullptr;
    if (mods == nullptr)
        return;
    // When the match runs no mods the count is 0, so features enabled locally are passed over and
    // the text says vanilla.
    const int count =
        mods->feature_count != nullptr && np_room_match_runs_mods(m) ? mods->feature_count(mods->user_data) : 0;
    int enabled = 0;
    char first[sizeof(KeelLauncherCModFeature::name)] = {};
    for (int i = 0; i < count && mods->feature_get != nullptr; ++i) {
        KeelLauncherCModFeature f{};
        if (mods->feature_get(mods->user_data, i, &f) == 0 || f.enabled == 0)
            continue;
        // Only the first enabled name is kept and the rest are counted: three enabled features
        // give the first name and "+2 more".
        if (enabled++ == 0)
            launcher_copy_text(first, sizeof first, f.name);
    }
    if (enabled == 0)
        std::snprintf(out, size, "%s", "Mods: vanilla match.");
    else if (enabled == 1)
        std::snprintf(out, size, "Mods: %s", first);
    else
        std::snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

void np_room_fetch_public_ip(LauncherModel* m)
{
    if (m == nullptr || m->np_public_ip_fetched)
        return;
    // Set before the call, so a failed request is not repeated on each frame that draws the
    // address.
    m->np_public_ip_fetched = true;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    m->np_public_ip[0] = '\0';
    const bool ok = np != nullptr && np->external_ip != nullptr &&
                    np->external_ip(np->user, m->np_public_ip, int32_t(sizeof m->np_public_ip)) != 0;
    m->np_public_ip[sizeof m->np_public_ip - 1] = '\0';
    if (!ok || m->np_public_ip[0] == '\0')
        launcher_copy_text(m->np_public_ip, sizeof m->np_public_ip, kUnavailable);
}

void np_room_leave(LauncherModel* m)
{
    if (m == nullptr)
        return;
    // The model is reset before the record is looked up, so the room closes even when there is no
    // host to tell.
    m->np_room_open = m->np_settings_open = m->np_mods_open = false;
    m->np_lobby_players = 0;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->leave != nullptr)
        np->leave(np->user);
}

void np_room_open_settings(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    // Host values pass through the clamps before the dialog shows them; a missing getter leaves
    // the model's value in place.
    if (np->input_delay_get != nullptr)
        m->np_input_delay = np_clamp_input_delay(np->input_delay_get(np->user));
    if (np->input_prediction_get != nullptr)
        m->np_input_prediction = np_clamp_input_prediction(np->input_prediction_get(np->user));
    m->np_rollback = flag_of(np->rollback_get, np->user, m->np_rollback);
    // In a LAN room both relay flags are switched off without asking the host.
    if (m->np_room_open) {
        m->np_force_relay = m->np_force_turn = false;
    } else {
        m->np_force_relay = flag_of(np->force_input_relay_get, np->user, m->np_force_relay);
        m->np_force_turn = flag_of(np->force_turn_get, np->user, m->np_force_turn);
    }
    m->np_settings_open = true;
}

int32_t np_highest_remote_latency(const KeelLauncherCNetplayCallbacks* np)
{
    if (np == nullptr || np->member_count == nullptr || np->member_get == nullptr)
        return 0;
    // Starting from 0 makes negative latencies drop out: -1, 40 and 85 give 85, and a lone -1
    // gives 0.
    int32_t highest = 0;
    const int32_t count = np->member_count(np->user);
    for (int32_t i = 0; i < count; ++i) {
        KeelLauncherCNetplayMember r{};
        if (np->member_get(np->user, i, &r) != 0 && r.is_self == 0)
            highest = std::max(highest, r.latency_ms);
    }
    return highest;
}

// The order matters: the automatic delay depends on the rollback choice, the prediction is
// computed from the delay just set, and readiness is reported before the start request. A delay or
// prediction set by hand is neither recomputed nor sent again here.
void np_room_play(LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr)
        return;
    if (np->rollback_set != nullptr)
        np->rollback_set(np->user, m->np_rollback ? 1 : 0);
    const int32_t latency = np_highest_remote_latency(np);
    if (!m->np_manual_delay && np->input_delay_set != nullptr) {
        const bool forced_turn = flag_of(np->force_turn_get, np->user, m->np_force_turn);
        m->np_input_delay = np_auto_input_delay(latency, m->np_rollback, forced_turn);
        np->input_delay_set(np->user, m->np_input_delay);
    }
    if (m->np_rollback && !m->np_manual_prediction && np->input_prediction_set != nullptr) {
        m->np_input_prediction = np_auto_input_prediction(m->np_input_delay);
        np->input_prediction_set(np->user, m->np_input_prediction);
    }
    if (np->set_ready != nullptr) {
        // Without lobby_mods_missing nothing counts as missing, so the host player is reported
        // ready.
        const bool ready = np->lobby_mods_missing == nullptr || np->lobby_mods_missing(np->user) == 0;
        np->set_ready(np->user, ready ? 1 : 0);
    }
    // Zero means the start was accepted; a missing request_start is handled like a refusal.
    const int32_t rc = np->request_start != nullptr ? np->request_start(np->user, &m->settings) : -1;
    if (rc != 0) {
        set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // Cleared before the launch attempt, so a "Cannot start" text written by np_try_launch stays
    // visible. If no launch is pending yet, a later np_record_pump picks it up.
    m->np_status[0] = '\0';
    if (np->launch_pending != nullptr && np->launch_pending(np->user) != 0)
        np_try_launch(m);
    else
        set_status(m, "Starting match…");
}

void np_room_drop(LauncherModel* m, const NpSeatTable& t, int32_t from, int32_t to)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || from == to || !seat_index_ok(from) || !seat_index_ok(to))
        return;
    // The player's own row is handled first, for the host too: an open target is a move, a taken
    // one a swap request. Any other row goes to move_member, which only a host reaches, and the
    // host callback deals with a taken target.
    if (t.members[from].is_self != 0) {
        if (!t.occupied[to]) {
            if (np->move_self == nullptr || np->move_self(np->user, to) != 0)
                std::snprintf(m->np_status, sizeof m->np_status, "Could not move to P%d (seat refused by the host).",
                              to + 1);
        } else if (np->swap_request != nullptr && np->swap_request(np->user, to) != 0) {
            std::snprintf(m->np_status, sizeof m->np_status, "Could not ask %s to swap seats.", t.members[to].name);
        }
        return;
    }
    if (t.is_host && np->move_member != nullptr)
        np->move_member(np->user, from, to);
}

bool np_room_can_drag(const LauncherModel* m, const NpSeatTable& t, int32_t seat)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np == nullptr || !seat_index_ok(seat) || !t.occupied[seat])
        return false;
    const bool host_moves = t.is_host && np->move_member != nullptr;
    if (t.members[seat].is_self != 0)
        return host_moves || np->move_self != nullptr || np->swap_request != nullptr;
    return host_moves;
}

void np_lobby_set_rollback(LauncherModel* m, bool on)
{
    if (m == nullptr)
        return;
    m->np_rollback = on;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->rollback_set != nullptr)
        np->rollback_set(np->user, on ? 1 : 0);
}

void np_lobby_set_input_delay(LauncherModel* m, int32_t frames)
{
    if (m == nullptr)
        return;
    // The clamped value is both stored and sent, so the model and the host hold the same number.
    m->np_input_delay = np_clamp_input_delay(frames);
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->input_delay_set != nullptr)
        np->input_delay_set(np->user, m->np_input_delay);
}

void np_lobby_set_input_prediction(LauncherModel* m, int32_t frames)
{
    if (m == nullptr)
        return;
    m->np_input_prediction = np_clamp_input_prediction(frames);
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->input_prediction_set != nullptr)
        np->input_prediction_set(np->user, m->np_input_prediction);
}

void np_lobby_set_multitap_analog(LauncherModel* m, bool on)
{
    if (m == nullptr)
        return;
    // This one lives in the settings, which np_room_play hands to request_start, and not among the
    // np_ fields.
    m->settings.multitap_analog = on ? 1 : 0;
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    if (np != nullptr && np->multitap_analog_set != nullptr)
        np->multitap_analog_set(np->user, on ? 1 : 0);
}

bool np_lobby_rollback(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    // A record that is not null implies a model that is not null, since np_record returns null for
    // a null model; that is why the first branch reads m without a test.
    return np != nullptr ? flag_of(np->rollback_get, np->user, m->np_rollback) : m != nullptr && m->np_rollback;
}

bool np_lobby_multitap_analog(const LauncherModel* m)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    const bool stored = m != nullptr && m->settings.multitap_analog != 0;
    return np != nullptr ? flag_of(np->multitap_analog_get, np->user, stored) : stored;
}
