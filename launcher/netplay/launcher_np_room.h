// The netplay room's operations: whether the player is in a lobby, the seat table read from the
// host, the BIOS note, the host's Play with its automatic input delay and prediction, leaving,
// seat moves by drag and drop, and the lobby settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/keel_launcher_records.h"

struct LauncherModel;

inline constexpr int kNpSeats = 8;

struct NpSeatTable {
    KeelLauncherCNetplayMember members[kNpSeats];
    bool occupied[kNpSeats];
    int32_t seat_count;        // seats shown, 2..8
    int32_t occupied_count;    // occupied seats among those shown
    int32_t unconfirmed_count; // occupied seats whose player is neither ready nor the host
    char unconfirmed[160];     // their names, ", " between them
    bool is_host;              // the local player hosts the lobby
};

enum NpBiosNote : int32_t { kNpBiosNoNote = 0, kNpBiosHostOpenBios, kNpBiosAllScph, kNpBiosSomeLack };

// True while the record says the player is in a lobby (without in_lobby: while a LAN room is open).
bool np_room_in_lobby(const LauncherModel* model);
// The room's per-frame work before drawing: pump, errors, a prepared launch; leaves the room state
// when the player is no longer in a lobby. True while the room is to be shown.
bool np_room_frame(LauncherModel* model);
// The seats shown (2..8): the lobby's own count when it reports one, else the joined count or the game's.
int32_t np_room_seat_count(LauncherModel* model);
void np_room_read_seats(LauncherModel* model, NpSeatTable* table);
// The local player's number from 1: the seat of a prepared launch, else the seat of the room
// member carrying the player's name, else 1.
int32_t np_room_local_player_number(const LauncherModel* model);
NpBiosNote np_room_bios_note(const NpSeatTable& table);
// Whether a match of this lobby runs mods: only when the netplay record carries the lobby's mod plan
// (its plan slots). Without one the match is started without mods (the provider's commit_netplay
// clears them), so the room and its "Lobby Mods" dialog say so.
bool np_room_match_runs_mods(const LauncherModel* model);
inline constexpr const char* kNoModsInMatch = "Netplay matches run without mods: everyone plays the game as it ships.";
// "Mods: ..." of the room: the enabled mod features when the match runs them, else "Mods: vanilla
// match."; empty without a mod provider.
void np_room_mods_summary(const LauncherModel* model, char* out, size_t size);
// The address a LAN room shows as its public one, asked for once per run ("Unavailable" on failure).
void np_room_fetch_public_ip(LauncherModel* model);

void np_room_leave(LauncherModel* model);
// "Settings": reloads delay, prediction, rollback and the relay flags from the record, opens the dialog.
void np_room_open_settings(LauncherModel* model);
// The host's Play: pushes rollback, the automatic delay and prediction, ready, then asks to start.
void np_room_play(LauncherModel* model);
// The largest latency of a remote member (0 when none is known).
int32_t np_highest_remote_latency(const KeelLauncherCNetplayCallbacks* np);
// A seat row dropped onto seat `to`: the local player moves or asks to swap, the host moves a member.
void np_room_drop(LauncherModel* model, const NpSeatTable& table, int32_t from, int32_t to);
// Whether the row of `seat` may be dragged by the local player.
bool np_room_can_drag(const LauncherModel* model, const NpSeatTable& table, int32_t seat);

// The lobby settings the host edits: stored clamped and pushed to the record at once.
void np_lobby_set_rollback(LauncherModel* model, bool on);
void np_lobby_set_input_delay(LauncherModel* model, int32_t frames);
void np_lobby_set_input_prediction(LauncherModel* model, int32_t frames);
void np_lobby_set_multitap_analog(LauncherModel* model, bool on);
bool np_lobby_rollback(const LauncherModel* model);
bool np_lobby_multitap_analog(const LauncherModel* model);
