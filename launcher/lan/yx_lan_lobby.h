// The LAN lobby engine: the lobby socket, the three roles (host, joiner on another machine, joiner
// on the same machine) and the operations the launcher's netplay record and the shell call. A host
// keeps its lobby in the lobby state file; a remote joiner keeps the copy its host's updates build.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/keel_launcher_records.h"
#include "launcher/lan/yx_lan_role.h"
#include "launcher/lan/yx_lan_state.h"

// Where broadcasts go (IPv4, host order) and the first lobby port; the lobby's ports are the 32 from
// there. Tests move both off the real network.
void yx_np_lan_set_network(uint32_t broadcast_ipv4, int port_base);
int yx_np_lan_port_base();
// The port after the last colon; the first lobby port when missing or outside 1..65535.
int yx_np_lan_endpoint_port(const char* endpoint);

// 1 when the lobby socket is open (opened now, bound to `port` when `bind` is set), else 0.
int yx_np_lan_udp_ensure(int bind, int port);
void yx_np_lan_udp_close();
void yx_np_lan_send_update_to_peers();

// The lobby as this process sees it: the state file, or a remote joiner's copy.
bool yx_np_read_lan_state(YxLanLobbyState* out);
bool yx_np_write_lan_state(const YxLanLobbyState& state);
std::string yx_np_lan_file();
// A password someone offers against the lobby's stored one (a digest in the file).
bool yx_np_lan_password_matches(const std::string& stored, const char* offered);

int32_t yx_np_create(const char* name, char* bind, const char* password, const KeelLauncherCSettings* settings,
                     int32_t lan, int32_t seats);
int32_t yx_np_join(const char* lobby_id, const char* password, char* guest_bind);
int32_t yx_np_leave();
int32_t yx_np_kick_member(int32_t seat);
int32_t yx_np_move_member(int32_t from, int32_t to);
int32_t yx_np_in_lobby();
int32_t yx_np_is_host();
int32_t yx_np_member_count();
int32_t yx_np_member_get(int32_t index, KeelLauncherCNetplayMember* out);
int32_t yx_np_lobby_max_slots();
void yx_np_lan_udp_pump();

// Match start and the launch record.
int32_t yx_np_request_start(const KeelLauncherCSettings* settings);
int32_t yx_np_launch_pending();
void yx_np_clear_launch_pending();
// After a host's match: the seats of the players who came over the network are free until their
// next join takes them back (their addresses went with the socket the match closed, so a start
// before they are back would reach nobody); players on this machine keep their seats.
void yx_np_lan_release_match_seats(YxLanLobbyState* state);
// Back from a match: a hosted or joined LAN lobby is back to not started; a host frees the seats of
// the players on other machines until they join again, reopens its lobby socket and tells its peers,
// a remote joiner reopens its socket and joins again on its next pump.
void yx_np_lan_reopen_after_match();
int32_t yx_np_fill_launch(KeelLauncherCNetplayLaunch* out);
extern KeelLauncherCNetplayLaunch g_lnch_pending_direct_launch;

// Discovery and the lobby list.
void yx_np_lan_rescan();
void yx_np_lan_browse_start(uint32_t window_ms);
void yx_np_lan_browse_pump();
bool yx_np_lan_browse_open();
extern bool g_lan_browse_file_pending;
void yx_np_lan_file_promote_without_rtt();
int32_t yx_np_lan_list_visible();
int32_t yx_np_list_count();
int32_t yx_np_list_get(int32_t index, KeelLauncherCNetplayLobby* row);
