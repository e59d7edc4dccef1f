/*
 * Stores this process's LAN role, endpoint, seat and lobby copy as plain globals, and gives the
 * shell accessors that read or replace them directly.
 */
#include "launcher/lan/yx_lan_role.h"

bool g_lnch_hosting_lan = false;
bool g_lnch_joined_lan = false;
bool g_lnch_remote_lan = false;
std::string g_lnch_lan_endpoint;
int g_lnch_lan_my_slot = -1;
uint32_t g_lnch_lan_join_pulse_ms = 0;
YxLanLobbyState g_lnch_remote_lan_state;
std::string g_lnch_netplay_game_name;
std::string g_session_disc_fp;

// The remote flag is left out because it only qualifies a join.
bool yx_np_lan_mode() { return g_lnch_hosting_lan || g_lnch_joined_lan; }

void yx_np_set_netplay_game_name(const std::string& name) { g_lnch_netplay_game_name = name; }
const std::string& yx_np_session_disc_fp() { return g_session_disc_fp; }
void yx_np_set_session_disc_fp(const std::string& fingerprint) { g_session_disc_fp = fingerprint; }
const std::string& yx_np_lan_endpoint() { return g_lnch_lan_endpoint; }
