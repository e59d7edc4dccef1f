/*
 * Carries out the script's netplay commands by setting the model fields a player would fill in and
 * then calling the same kind of page and room actions. np_script_command tells whether it knew the
 * command, not whether the step worked: a failed step prints its reason to stderr and the command
 * still counts as handled. np_script_condition answers 1 when a condition holds, 0 when it does
 * not hold yet and -1 when it is none of its own. Both lobby joining and waiting find a row by its
 * shown name through row_named.
 */
#include "launcher/netplay/launcher_np_record.h"
#include "launcher/netplay/launcher_np_script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model_record.h"
#include "launcher/netplay/launcher_np_lobby.h"
#include "launcher/netplay/launcher_np_room.h"

namespace {

// Conditions may be polled far more often than this; the pause keeps the polling from starting a
// refresh at each call.
constexpr auto kRefreshEvery = std::chrono::seconds(1);
constexpr int kStatusBytes = 160;

bool text_starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The index of the lobby row shown as `text`, or -1.
int32_t row_named(const LauncherModel* m, const char* text)
{
    const KeelLauncherCNetplayCallbacks* np = np_record(m);
    // Without a record or its list callbacks there is no list to search, which reads the same as a
    // row that is not there.
    if (np == nullptr || np->list_count == nullptr || np->list_get == nullptr)
        return -1;
    const int32_t count = np->list_count(np->user);
    for (int32_t i = 0; i < count; ++i) {
        KeelLauncherCNetplayLobby row{};
        if (np->list_get(np->user, i, &row) == 0)
            continue;
        // One byte longer than the field and zeroed, so the copy is terminated for strcmp even
        // when the name fills its whole array.
        char shown[sizeof row.name + 1] = {};
        std::memcpy(shown, row.name, sizeof row.name);
        // The whole name must match; of several rows with the same name the first is taken.
        if (std::strcmp(shown, text) == 0)
            return i;
    }
    return -1;
}

void host_lobby(LauncherModel* m, const char* port)
{
    np_action_host_lobby(m);
    // The modal's flag is the sign that hosting may go on; otherwise the status text holds the
    // reason to print.
    if (!m->np_host_modal_open) {
        std::fprintf(stderr, "[dbg] np_host: Host Lobby did not open: %s\n", m->np_status);
        return;
    }
    // The LAN choice and the port go into the model before np_can_create_lobby, so that the check
    // and the creation see the values of this command.
    m->np_lan_only = true;
    launcher_copy_text(m->np_host_port, sizeof m->np_host_port, port);
    if (!np_can_create_lobby(m)) {
        std::fprintf(stderr, "[dbg] np_host: Create Lobby is disabled (port %s, address %s)\n", m->np_host_port,
                     m->np_host_ip);
        return;
    }
    char status[kStatusBytes] = {};
    if (!np_create_lobby(m, status, sizeof status))
        std::fprintf(stderr, "[dbg] np_host: %s\n", status);
}

void join_row(LauncherModel* m, const char* text)
{
    const int32_t row = row_named(m, text);
    if (row < 0) {
        std::fprintf(stderr, "[dbg] np_join: no lobby row %s\n", text);
        return;
    }
    m->np_selected_lobby = row;
    // Cleared so that the text printed after a failed join is not left over from an earlier
    // action.
    m->np_status[0] = '\0';
    np_join_selected(m);
    if (!np_room_in_lobby(m))
        std::fprintf(stderr, "[dbg] np_join: %s\n", m->np_status);
}

void play(LauncherModel* m)
{
    NpSeatTable seats;
    np_room_read_seats(m, &seats);
    // The same gate as an enabled Play button: in a lobby, as host, with at least two seats
    // occupied and none unconfirmed. The seats are read first because the message reports their
    // count.
    if (!np_room_in_lobby(m) || !seats.is_host || seats.occupied_count < 2 || seats.unconfirmed_count != 0) {
        std::fprintf(stderr, "[dbg] np_play: Play is disabled (%d players)\n", seats.occupied_count);
        return;
    }
    np_room_play(m);
    // A started match shows as kExitPlay in the exit code; with any other value the status text is
    // printed.
    if (m->exit_code != kExitPlay)
        std::fprintf(stderr, "[dbg] np_play: %s\n", m->np_status);
}

// A player waiting for a lobby to show presses Refresh now and then.
int lobby_listed(LauncherModel* m, const char* text)
{
    // Static, so it lasts between polls and is shared by all lobby waits. It starts at the clock's
    // epoch, which makes the first refresh due at once.
    static std::chrono::steady_clock::time_point next_refresh{};
    if (row_named(m, text) >= 0)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_refresh) {
        next_refresh = now + kRefreshEvery;
        // The list is not searched again in this call; a row that the refresh brings is found by a
        // later poll.
        np_action_refresh(m);
    }
    return 0;
}

}  // namespace

bool np_script_command(LauncherModel* m, const char* c)
{
    if (std::strcmp(c, "view:netplay") == 0)
        np_action_enter_page(m);
    else if (text_starts_with(c, "np_name:")) {
        launcher_copy_text(m->np_name, sizeof m->np_name, c + std::strlen("np_name:"));
        // Saving takes only the model, so the name has to be copied into it first.
        np_name_popup_save(m);
    } else if (text_starts_with(c, "np_host:"))
        host_lobby(m, c + std::strlen("np_host:"));
    else if (std::strcmp(c, "np_refresh") == 0)
        np_action_refresh(m);
    else if (text_starts_with(c, "np_join:"))
        join_row(m, c + std::strlen("np_join:"));
    else if (std::strcmp(c, "np_play") == 0)
        play(m);
    else
        return false;
    return true;
}

int np_script_condition(LauncherModel* m, const char* condition)
{
    if (text_starts_with(condition, "lobby="))
        return lobby_listed(m, condition + std::strlen("lobby="));
    if (text_starts_with(condition, "members=")) {
        NpSeatTable seats;
        np_room_read_seats(m, &seats);
        // "members=2" holds with two or more occupied seats. Text that is no number reads as 0,
        // which holds as soon as the model is in a lobby.
        return np_room_in_lobby(m) && seats.occupied_count >= std::atoi(condition + std::strlen("members=")) ? 1 : 0;
    }
    // The endpoint alone is not enough: the Netplay view, its open room and the lobby must all be
    // there, and the address has to match character for character.
    if (text_starts_with(condition, "lan_room="))
        return m->view == kViewNetplay && m->np_room_open && np_room_in_lobby(m) &&
                       std::strcmp(m->np_endpoint, condition + std::strlen("lan_room=")) == 0
                   ? 1
                   : 0;
    if (std::strcmp(condition, "match") == 0)
        return m->exit_code == kExitPlay ? 1 : 0;
    return -1;
}
