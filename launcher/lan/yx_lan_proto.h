// The LAN lobby's datagrams: small ASCII texts over UDP, a tag with its version digit and a verb on
// the first line, then one field per line. Formatting and parsing only; the engine decides who sends
// what to whom.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_state.h"

// Leading bytes a receiver compares.
inline constexpr const char kYxBrowse[] = "TESK1 BROWSE";
inline constexpr const char kYxBeacon[] = "TESK1 BEACON\n";
inline constexpr const char kYxPing[] = "TESK1 PING";
inline constexpr const char kYxPong[] = "TESK1 PONG";
inline constexpr const char kYxJoin3[] = "TESK3 JOIN\n";
inline constexpr const char kYxJoin1[] = "TESK1 JOIN\n";
inline constexpr const char kYxErr[] = "TESK1 ERR\n";
inline constexpr const char kYxLeave3[] = "TESK3 LEAVE\n";
inline constexpr const char kYxLeave1[] = "TESK1 LEAVE\n";
inline constexpr const char kYxKick[] = "TESK1 KICK\n";
inline constexpr const char kYxUpdate4[] = "TESK4 UPDATE\n";
inline constexpr const char kYxUpdate3[] = "TESK3 UPDATE\n";
inline constexpr const char kYxUpdate2[] = "TESK2 UPDATE\n";
inline constexpr const char kYxUpdate1[] = "TESK1 UPDATE\n";
inline constexpr const char kYxStart[] = "TESK1 START\n";
inline constexpr const char kYxErrBadPassword[] = "TESK1 ERR\nbad_password\n";
inline constexpr const char kYxErrFull[] = "TESK1 ERR\nfull\n";

// True when the text begins with the tag (its length without the NUL).
template <size_t N>
bool yx_is(const char* text, const char (&tag)[N])
{
    return std::string_view(text).substr(0, N - 1) == std::string_view(tag, N - 1);
}

struct YxLanBeacon {
    std::string name, game, endpoint;
    int occupied = 0;
    int seat_count = 2;
    int password = 0;
    uint32_t session_counter = 1;
    int delay = 2, prediction = 4, rollback = 1;
};

struct YxLanJoin {
    int version = 0;
    std::string id, name, password;
    std::string token, can_openbios, can_scph1001;  // the BIOS tail as sent (version 3)
};

std::string yx_lan_format_beacon(const YxLanLobbyState& state, int delay, int prediction, int rollback);
bool yx_lan_parse_beacon(const char* text, YxLanBeacon* out);

// The version-3 join with its BIOS tail.
std::string yx_lan_format_join(const char* id, const char* name, const char* password, const char* token,
                               int can_openbios, int can_scph1001);
// Versions 3 and 1; false for anything the host must ignore, a join whose player id is not one
// token of visible ASCII or whose display name is empty or holds control bytes included.
bool yx_lan_parse_join(const char* text, YxLanJoin* out);
// The seat a leave names: an id (version 3) or a display name (version 1); empty names none.
std::string yx_lan_parse_leave(const char* text);

// Version 3 or 4 of the host's update, from a normalised copy (version 4 carries the seat BIOS entries).
std::string yx_lan_format_update(const YxLanLobbyState& state, int version, const YxLanSlotBios bios[kYxLanMaxSeats]);
// Parses any version into `state` (a copy the caller adopts on success); version 4 fills `bios`.
// The version read, or 0 when the update is rejected.
int yx_lan_parse_update(const char* text, YxLanLobbyState* state, YxLanSlotBios bios[kYxLanMaxSeats]);

std::string yx_lan_format_start(uint32_t counter, int delay, int prediction, int rollback, const char* token);
// Applies a start's fields: the counter to `state`, delay, prediction and rollback to the match
// options, the BIOS token to the session's.
void yx_lan_apply_start(const char* text, YxLanLobbyState* state);
