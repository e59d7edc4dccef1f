// Who this player is: a player id made once per process (the lobby server's when it already gave
// one, else a random UUID-form text; never saved), the display name and the lobby URL (both kept in
// settings.toml), and this machine's addresses.
#pragma once

#include <string>

#include "launcher/keel_launcher_records.h"

// Where identity is saved (settings.toml; empty: it is not saved), the lobby server URL of the
// settings (a URL the player already chose in this process stays), and the host name of the service
// that echoes the caller's public address.
void yx_np_configure_identity(const std::string& settings_path, const std::string& lobby_url,
                              const std::string& address_echo_host);
const char* yx_np_lan_local_player_id();
const char* yx_np_player_name();
void yx_np_set_player_name(const char* name);
const char* yx_np_default_url();
void yx_np_set_lobby_url(const char* url);
void yx_np_save_identity(const char* name, const char* url);

int32_t yx_np_local_ip(char* buf, int32_t size);
int32_t yx_np_local_address_get(int32_t index, KeelLauncherCNetplayLocalAddress* row);
int32_t yx_np_external_ip(char* buf, int32_t size);
// The public address in an echo service's reply (the body after the first blank line, or the whole
// text): its first run of digits and dots, accepted only as a dotted IPv4 address.
bool yx_np_parse_echo_reply(const char* reply, char* buf, size_t size);
