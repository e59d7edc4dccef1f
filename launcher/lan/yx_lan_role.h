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

// What the shell reads and sets of these: the game name, the disc fingerprint (the shell's disc check
// sets it) and the endpoint of the hosted or joined LAN lobby (empty outside one).
void yx_np_set_netplay_game_name(const std::string& name);
const std::string& yx_np_session_disc_fp();
void yx_np_set_session_disc_fp(const std::string& fingerprint);
const std::string& yx_np_lan_endpoint();
