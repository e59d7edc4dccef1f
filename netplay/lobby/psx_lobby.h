// The lobby client: the process-wide connection to the online lobby server over WebSocket (plain or
// TLS). It lists lobbies, creates or joins one, follows seats, readiness and match settings, carries
// ICE signals between the members, fetches TURN credentials, advertises a host's endpoint and
// measures round trips. Every operation runs on the calling thread and never blocks on the lobby
// socket; only the TCP connect, the TLS handshake and the upgrade request run on a worker thread.
// Requests return 0 when queued or sent and -1 when refused.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PSX_LOBBY_DEFAULT_PORT = 8765;
constexpr int PSX_LOBBY_MAX_MEMBERS = 8;
constexpr int PSX_LOBBY_MAX_LIST = 64;
constexpr int PSX_LOBBY_LAN_ENDPOINTS = 4;
constexpr size_t PSX_LOBBY_SIGNAL_TEXT = 2048;

struct PsxLobbyBiosOffer {
    uint32_t valid;
    uint32_t can_openbios;
    uint32_t can_scph1001;
    uint32_t prefer_openbios;
};

// The match settings a host proposes; field names follow the JSON members.
struct PsxLobbyMatchCaps {
    uint32_t valid;
    int32_t aspect_num, aspect_den;
    uint32_t turbo_loads, bios_hle, fast_boot, auto_skip_fmv;
    int32_t input_delay, input_prediction;
    uint32_t force_input_relay, force_turn, rollback, multitap_analog;
    char language[16];
    char session_bios[16];
};

struct PsxLobbyTurnCredentials {
    uint32_t valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128];
    uint32_t ttl_secs;
};

// The current lobby; callers read it in place and clear last_error by writing its first byte.
struct PsxLobbyJoinInfo {
    uint32_t valid;
    char lobby_id[40];
    int32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char bind[64];  // what the netplay session binds to
    char peer[64];  // where it sends
    int32_t player_count;
    int32_t max_slots;
    char last_error[64];
};

struct PsxLobbyMember {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    uint32_t ready;
    PsxLobbyBiosOffer offer;
};

struct PsxLobbyListEntry {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[32];
    int32_t player_count;
    int32_t max_slots;
    uint32_t has_password;
    char host_endpoint[64];
    char lan_endpoints[PSX_LOBBY_LAN_ENDPOINTS][64];
    int32_t lan_count;
    int32_t rtt_ms;  // -1 while not measured
};

// Connection. The URL is "ws://host[:port][/path]" or "wss://..." (TLS, certificates checked against
// the system store); without a scheme it is taken as ws://. Null: PSX_NET_LOBBY_URL, else the default.
const char* psx_lobby_default_url();
int psx_lobby_connect(const char* url);  // 0, -1 for a URL it cannot use, -3 when no worker starts
void psx_lobby_disconnect();
int psx_lobby_connected();
int psx_lobby_connecting();
void psx_lobby_pump();

// Identity, kept across connects and disconnects.
void psx_lobby_set_display_name(const char* name);
const char* psx_lobby_display_name();
const char* psx_lobby_player_id();
void psx_lobby_set_game_identity(const char* name, const char* version);
const char* psx_lobby_game_version();
void psx_lobby_set_disc_fp(const char* fp);  // exactly 64 hexadecimal digits, else empty
const char* psx_lobby_disc_fp();
void psx_lobby_set_max_slots(int n);

// The lobby list.
int psx_lobby_request_list();
int psx_lobby_list_count();
int psx_lobby_list_get(int index, PsxLobbyListEntry* out);

// Membership.
int psx_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const PsxLobbyMatchCaps* caps);
int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int psx_lobby_leave();
int psx_lobby_kick(int slot);
int psx_lobby_move_member(int from_slot, int to_slot);
int psx_lobby_in_lobby();
int psx_lobby_is_host();
const char* psx_lobby_host_player_id();
PsxLobbyJoinInfo* psx_lobby_join_info();
int psx_lobby_member_count();
int psx_lobby_member_get(int index, PsxLobbyMember* out);
int psx_lobby_member_latency_ms(int slot);
int psx_lobby_member_is_host(const PsxLobbyMember* member);
int psx_lobby_local_ready();
int psx_lobby_all_ready();
const PsxLobbyMatchCaps* psx_lobby_match_caps();
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
const PsxLobbyBiosOffer* psx_lobby_bios_offer();
int psx_lobby_settle_session_bios(char* out, size_t size);
int psx_lobby_set_ready(int ready);
int psx_lobby_request_start(const PsxLobbyMatchCaps* caps);
int psx_lobby_launch_pending();
void psx_lobby_clear_launch_pending();
void psx_lobby_resume_waiting_room_rtt();

// ICE signals between the members.
int psx_lobby_send_signal(int type, int flag, const char* text);
int psx_lobby_poll_signal(int* type, int* flag, char* text, size_t cap);
void psx_lobby_clear_signals();
void psx_lobby_set_ice_signal_accept(int on);

// TURN credentials.
int psx_lobby_request_turn_credentials();
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials();
