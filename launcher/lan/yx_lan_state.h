// One LAN lobby as a value: its identity, its seats and a few flags, with the normal form every
// parse and every write applies and the rules that seat players and keep their names apart.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kYxLanMaxSeats = 8;
inline constexpr int kYxLanMinSeats = 2;

struct YxLanLobbyState {
    std::string lobby_name;
    std::string game;
    std::string endpoint;    // host:port of the lobby
    std::string host_name;   // kept in step with the host seat's name
    std::string guest_name;  // derived: the first named seat other than the host's
    // The host's copy holds the lowercase hex SHA-256 of the password; a remote joiner's the typed text.
    std::string password;
    bool started = false;
    int host_seat = 0;
    int seat_count = kYxLanMinSeats;
    uint32_t session_counter = 1;  // never 0
    std::string seat_names[kYxLanMaxSeats];  // empty: seat free
    std::string seat_ids[kYxLanMaxSeats];
};

// Clamps the seat count and host seat, keeps the host name and host seat name in step and derives
// the guest name.
void yx_np_lan_sync_legacy_names(YxLanLobbyState& state);
// The first seat below the seat count holding exactly this id; -1 for none or an empty id.
int yx_np_lan_find_slot_by_id(const YxLanLobbyState& state, const char* id);
// Seats the id (or refreshes the name of a seat it already holds); -1 when refused or full.
int yx_np_lan_seat_guest(YxLanLobbyState& state, const char* id, const char* name);
// The name, or "Player", made unique against every seat but `exclude` (-1 excludes none).
std::string yx_np_lan_unique_display_name(const YxLanLobbyState& state, const char* name, int exclude);
// The name without its bytes below 0x20.
std::string yx_np_lan_clean_name(const char* name);
// Named seats below the seat count.
int yx_np_lan_occupied_seats(const YxLanLobbyState& state);
