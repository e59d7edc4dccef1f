// A netplay callback record for the launcher's screens, standing in for the host's adapters: it
// answers from plain fields and records what the screens sent.
#pragma once

#include <string>
#include <vector>

#include "launcher/keel_launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {

// Couples the callback record with the fields it answers from. Callbacks find the object through
// cb.user, which the constructor sets to this, so a copy would still read and write the original.
// No callback simulates a lobby: an action is recorded or counted, and the state that would follow
// from it is set by the test.
struct FakeNetplay {
    KeelLauncherCNetplayCallbacks cb{};
    std::vector<KeelLauncherCNetplayMember> members;
    std::vector<KeelLauncherCNetplayLobby> lobbies;
    std::vector<KeelLauncherCNetplayLocalAddress> addresses;
    bool host = true;
    bool is_connected = false;
    int32_t join_result = 0;
    std::string joined_id, joined_password, joined_bind;
    // -1 means nothing was sent, which keeps a sent 0, such as "not ready", distinguishable.
    int32_t delay_sent = -1, prediction_sent = -1, rollback_sent = -1, ready_sent = -1;
    int32_t force_turn = 0;
    int32_t start_result = 0;
    std::string last_error;
    int clear_error_calls = 0;
    bool pending = false;
    int clear_pending_calls = 0;
    KeelLauncherCNetplayLaunch launch{};
    std::vector<std::pair<int32_t, int32_t>> moves;
    int leave_calls = 0;
    int32_t max_slots = 0;

    static FakeNetplay& of(void* user) { return *static_cast<FakeNetplay*>(user); }

    FakeNetplay()
    {
        cb.user = this;
        cb.connected = [](void* u) -> int32_t { return of(u).is_connected ? 1 : 0; };
        cb.list_count = [](void* u) -> int32_t { return int32_t(of(u).lobbies.size()); };
        cb.list_get = [](void* u, int32_t i, KeelLauncherCNetplayLobby* out) -> int32_t {
            if (i < 0 || size_t(i) >= of(u).lobbies.size())
                return 0;
            *out = of(u).lobbies[size_t(i)];
            return 1;
        };
        // A negative index turns into a huge size_t, so the one comparison rejects it as well.
        // This record sets no count callback for addresses; a result of 0 marks the end.
        cb.local_address_get = [](void* u, int32_t i, KeelLauncherCNetplayLocalAddress* out) -> int32_t {
            if (size_t(i) >= of(u).addresses.size())
                return 0;
            *out = of(u).addresses[size_t(i)];
            return 1;
        };
        // The arguments are kept even when join_result stands for a failure. is_connected does not
        // change, so a test that wants a joined lobby sets it itself.
        cb.join = [](void* u, const char* id, const char* password, char* bind) -> int32_t {
            of(u).joined_id = id;
            of(u).joined_password = password;
            of(u).joined_bind = bind;
            return of(u).join_result;
        };
        // Only counted: the members, the host flag and the connection stay as they were.
        cb.leave = [](void* u) -> int32_t {
            ++of(u).leave_calls;
            return 0;
        };
        cb.is_host = [](void* u) -> int32_t { return of(u).host ? 1 : 0; };
        cb.member_count = [](void* u) -> int32_t { return int32_t(of(u).members.size()); };
        cb.member_get = [](void* u, int32_t i, KeelLauncherCNetplayMember* out) -> int32_t {
            if (i < 0 || size_t(i) >= of(u).members.size())
                return 0;
            *out = of(u).members[size_t(i)];
            return 1;
        };
        // The move is logged but the members keep their order, so member_get still gives the old
        // seating.
        cb.move_member = [](void* u, int32_t from, int32_t to) -> int32_t {
            of(u).moves.emplace_back(from, to);
            return 0;
        };
        cb.set_ready = [](void* u, int32_t ready) -> int32_t {
            of(u).ready_sent = ready;
            return 0;
        };
        // Returns the chosen result without raising pending; a test sets that flag to let the
        // launch go ahead.
        cb.request_start = [](void* u, const KeelLauncherCSettings*) -> int32_t { return of(u).start_result; };
        cb.launch_pending = [](void* u) -> int32_t { return of(u).pending ? 1 : 0; };
        // Once this has run, fill_launch gives 0, so the launch record has to be fetched before
        // the flag is cleared.
        cb.clear_launch_pending = [](void* u) {
            ++of(u).clear_pending_calls;
            of(u).pending = false;
        };
        // Leaves the output untouched when no launch is pending.
        cb.fill_launch = [](void* u, KeelLauncherCNetplayLaunch* out) -> int32_t {
            if (!of(u).pending)
                return 0;
            *out = of(u).launch;
            return 1;
        };
        // The pointer is into last_error, so its text must be used or copied before
        // clear_last_error runs.
        cb.last_error = [](void* u) -> const char* { return of(u).last_error.c_str(); };
        cb.clear_last_error = [](void* u) {
            ++of(u).clear_error_calls;
            of(u).last_error.clear();
        };
        // The value is kept exactly as it arrives, with no range check, so a test sees what the
        // screen really sent. The prediction and rollback setters do the same.
        cb.input_delay_set = [](void* u, int32_t v) -> int32_t {
            of(u).delay_sent = v;
            return 0;
        };
        cb.input_prediction_set = [](void* u, int32_t v) -> int32_t {
            of(u).prediction_sent = v;
            return 0;
        };
        cb.rollback_set = [](void* u, int32_t v) -> int32_t {
            of(u).rollback_sent = v;
            return 0;
        };
        cb.force_turn_get = [](void* u) -> int32_t { return of(u).force_turn; };
        cb.lobby_max_slots = [](void* u) -> int32_t { return of(u).max_slots; };
    }

    // Gives the fixture's game record with netplay switched on. The record holds a pointer to cb,
    // so this object must outlive it.
    KeelLauncherCGameInfo game_info(int32_t players = 2)
    {
        KeelLauncherCGameInfo g = psx_game_info(players);
        g.netplay_enabled = 1;
        g.netplay = &cb;
        return g;
    }
};

// The host flag follows from the seat: seat 0 is the host and any other seat is not. A member list
// with no seat 0 therefore has no host, whatever FakeNetplay::host says about the local player.
inline KeelLauncherCNetplayMember member(int32_t seat, const char* name, bool self, int32_t latency, bool ready = true)
{
    KeelLauncherCNetplayMember r{};
    r.seat = seat;
    launcher_copy_text(r.name, sizeof r.name, name);
    r.is_self = self ? 1 : 0;
    r.is_host = seat == 0 ? 1 : 0;
    r.latency_ms = latency;
    r.ready = ready ? 1 : 0;
    return r;
}

}  // namespace launcher_test
