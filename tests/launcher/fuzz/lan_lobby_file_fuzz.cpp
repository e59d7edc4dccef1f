// Fuzzes netplay_lan_lobby.txt, the host's lobby as the launcher keeps it in the working folder and
// a second process on the machine reads it: any text is read as a lobby, the host then answers from
// it (beacon, updates, seating a guest) and writes it back, and a lobby written must read back as
// the lobby that was written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_state.h"
#include "tests/support/fuzz_input_file.h"

namespace {

bool same(const YxLanLobbyState& a, const YxLanLobbyState& b)
{
    if (a.lobby_name != b.lobby_name || a.game != b.game || a.endpoint != b.endpoint || a.host_name != b.host_name ||
        a.password != b.password || a.started != b.started || a.host_seat != b.host_seat ||
        a.seat_count != b.seat_count || a.session_counter != b.session_counter)
        return false;
    for (int i = 0; i < kYxLanMaxSeats; ++i)
        if (a.seat_names[i] != b.seat_names[i] || a.seat_ids[i] != b.seat_ids[i])
            return false;
    return true;
}

void without_trailing_returns(YxLanLobbyState& s)
{
    for (std::string* text : {&s.lobby_name, &s.game, &s.endpoint, &s.host_name, &s.guest_name, &s.password})
        while (!text->empty() && text->back() == '\r')
            text->pop_back();
    for (int i = 0; i < kYxLanMaxSeats; ++i)
        for (std::string* text : {&s.seat_names[i], &s.seat_ids[i]})
            while (!text->empty() && text->back() == '\r')
                text->pop_back();
    yx_np_lan_sync_legacy_names(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file lives in the working folder, as the launcher's does.
    static const bool moved = [] {
        const std::filesystem::path folder = corvane_fuzz::input_file("_lobby");
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        return true;
    }();
    (void)moved;
    const std::filesystem::path file = yx_np_lan_file();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    YxLanLobbyState state;
    (void)yx_np_read_lan_state(&state);  // no file: nothing is kept from the last input
    if (!corvane_fuzz::write_input(file, data, size) || !yx_np_read_lan_state(&state))
        return 0;
    if (state.seat_count < kYxLanMinSeats || state.seat_count > kYxLanMaxSeats || state.host_seat < 0 ||
        state.host_seat >= state.seat_count || state.session_counter == 0)
        __builtin_trap();

    YxLanSlotBios bios[kYxLanMaxSeats] = {};
    (void)yx_lan_format_beacon(state, 2, 1, 1);
    (void)yx_lan_format_update(state, 4, bios);
    (void)yx_np_lan_occupied_seats(state);
    (void)yx_np_lan_unique_display_name(state, state.host_name.c_str(), state.host_seat);
    (void)yx_np_lan_seat_guest(state, "g-fuzz", "Guest");
    (void)yx_np_lan_find_slot_by_id(state, "g-fuzz");
    yx_np_lan_sync_legacy_names(state);
    // A line's last carriage return is taken for a CRLF line end, so a text ending in one cannot be
    // held as it is; any other lobby reads back as it was written.
    without_trailing_returns(state);
    YxLanLobbyState again;
    if (!yx_np_write_lan_state(state))
        return 0;
    if (yx_np_read_lan_state(&again) != !state.endpoint.empty() || (!state.endpoint.empty() && !same(state, again)))
        __builtin_trap();
    return 0;
}
