// This process's part in a LAN lobby: the role it plays (host, joiner on another machine or on this
// one), the lobby's endpoint and its own seat, a remote joiner's copy of the lobby, and the game it
// brings along. Every other file of the lobby reads these; the operations that change roles set them.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/lan/yx_lan_state.h"

extern bool g_lnch_hosting_lan;
extern bool g_lnch_joined_lan;
extern bool g_lnch_remote_lan;  // the joined lobby lives on another machine
extern std::string g_lnch_lan_endpoint;
extern int g_lnch_lan_my_slot;
extern uint32_t g_lnch_lan_join_pulse_ms;
extern YxLanLobbyState g_lnch_remote_lan_state;
// The game name lobbies carry; the disc fingerprint online lobbies compare.
extern std::string g_lnch_netplay_game_name;
extern std::string g_session_disc_fp;

// LAN mode: hosting or seated in a LAN lobby.
bool yx_np_lan_mode();
