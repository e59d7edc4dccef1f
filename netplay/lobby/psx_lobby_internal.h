// The lobby client's state and the routines its files share. Calling thread only, except the
// connect worker's hand-over in psx_lobby_link.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_ws.h"
#include "netplay/lobby/psx_lobby.h"

struct KNetLanBeacon;

namespace platform {
struct TlsStream;
}

constexpr size_t PSX_LOBBY_BUFFER = 4096;                          // the server's upgrade answer
constexpr size_t PSX_LOBBY_RX_BUFFER = KNET_WS_MAX_RECEIVED_FRAME;  // received frames, each whole
constexpr int PSX_LOBBY_QUEUE = 8;
constexpr size_t PSX_LOBBY_QUEUE_SLOT = 2048;
constexpr int PSX_LOBBY_SIGNALS = 32;
constexpr int PSX_LOBBY_SIGNAL_RTT_REPORT = 102;
constexpr int PSX_LOBBY_MAX_RTT_MS = 60000;

struct PsxLobbySignal {
    int32_t type;
    int32_t flag;
    char text[PSX_LOBBY_SIGNAL_TEXT];
};

struct PsxLobbyClient {
    int32_t sock = -1;
    platform::TlsStream* tls;  // set for a wss:// connection: every byte goes through it
    uint32_t connected;
    uint32_t ws_open;
    char player_id[40];
    char display_name[64];
    char url_host[128];
    int32_t url_port;
    uint32_t url_secure;
    char peer_addr[64];
    char url_path[128];
    char ws_key[32];  // the opening key, to check the server's accept value
    char hs_buf[PSX_LOBBY_BUFFER];
    uint64_t hs_len;
    uint8_t rx_buf[PSX_LOBBY_RX_BUFFER];
    uint64_t rx_len;
    PsxLobbyListEntry lobbies[PSX_LOBBY_MAX_LIST];
    int32_t lobby_count;
    uint32_t in_lobby, is_host;
    char host_player_id[40];
    char local_bind[64];
    char game_name[64];
    char game_version[32] = "0.0.0";
    char disc_fp[65];
    PsxLobbyJoinInfo join;
    PsxLobbyMember members[PSX_LOBBY_MAX_MEMBERS];
    int32_t member_count;
    uint32_t local_ready, all_ready;
    uint32_t launch_pending;
    PsxLobbyMatchCaps match_caps;
    PsxLobbyBiosOffer bios_offer;
    char send_queue[PSX_LOBBY_QUEUE][PSX_LOBBY_QUEUE_SLOT];
    int32_t send_count;
    PsxLobbySignal signals[PSX_LOBBY_SIGNALS];
    int32_t sig_head, sig_tail, sig_count;
    uint32_t accept_signals;
    uint32_t match_signalling;
    PsxLobbyTurnCredentials turn;
    int64_t turn_received_at;
    uint32_t turn_pending;
    uint64_t turn_requested_ms;  // when turn_pending was set: an unanswered request expires
    int32_t seat_rtt_ms[PSX_LOBBY_MAX_MEMBERS];
    uint64_t next_ping_ms;
};

// The client's record, its clock, texts and send queue (psx_lobby_client.cpp).
extern PsxLobbyClient g_lc;
extern int32_t g_lobby_max_slots;

// Whether this client hosts a lobby that has not launched yet.
inline bool lobby_hosting() { return g_lc.in_lobby != 0 && g_lc.is_host != 0 && g_lc.launch_pending == 0; }

// Clock of every deadline here: the netplay library's monotonic milliseconds (tests install theirs).
uint64_t lobby_now_ms();
int64_t lobby_wall_secs();

void lobby_copy(char* dst, size_t cap, const char* src);

// Sends all bytes on a blocking or non-blocking link; false when a send fails or would block.
bool lobby_send_all(int fd, platform::TlsStream* tls, const uint8_t* p, size_t n);
int lobby_queue(const char* msg);  // 0 queued, -1 when the queue is full
void lobby_flush_queue();
int lobby_write_text(const char* msg);  // one masked text frame now: 0 or -1
// Queues msg and flushes when the connection is open; -1 when not connected or the queue is full.
int lobby_send_request(const char* msg);

// The connection (psx_lobby_link.cpp).
void lobby_client_reset_keep_identity();

// TURN credentials (psx_lobby_signals.cpp).
// Queues "get_turn_credentials" and marks it outstanding; -1 (and nothing marked) when the queue is full.
int lobby_queue_turn_request();
bool lobby_turn_pending();

// Message building and reading (psx_lobby_json.cpp).
struct LobbyJsonOut {
    char* buf;
    size_t cap;
    size_t len;
    bool ok;
};
void lobby_json_begin(LobbyJsonOut* out, char* buf, size_t cap, const char* op);
// A string member; the escaped value is cut at limit bytes, never inside an escape.
void lobby_json_str(LobbyJsonOut* out, const char* key, const char* value, size_t limit = SIZE_MAX);
void lobby_json_num(LobbyJsonOut* out, const char* key, long long value);
void lobby_json_bool(LobbyJsonOut* out, const char* key, bool value);
void lobby_json_raw(LobbyJsonOut* out, const char* text);
bool lobby_json_end(LobbyJsonOut* out);  // closes the object; false when it did not fit
// Escapes value into out (cap bytes with the NUL), cut at limit bytes and never inside an escape;
// *complete (may be null) says whether all of it fitted.
size_t lobby_json_escape(const char* value, char* out, size_t cap, size_t limit, bool* complete);

// The key-lookup reader, kept in a namespace of its own: other modules have readers of these names.
namespace lobby_reader {
// The value after "key": and its colon; null when the key is missing. *no_colon is set when the key
// is present but no colon follows it.
const char* json_find_value(const char* text, const char* key, bool* no_colon);
void json_get_str(const char* text, const char* key, char* out, size_t cap);
int json_get_bool(const char* text, const char* key, int fallback);
int json_get_int(const char* text, const char* key, int fallback);
// The length of the object starting at obj ('{') through its matching '}'; 0 when the text ends first.
size_t json_object_span(const char* obj);
// Copies the object starting at obj ('{') to its matching '}' into out (at most limit characters);
// the object's length, or 0 when it does not close within the limit or the text.
size_t json_copy_object(const char* obj, char* out, size_t limit);
}  // namespace lobby_reader
using lobby_reader::json_copy_object;
using lobby_reader::json_find_value;
using lobby_reader::json_get_bool;
using lobby_reader::json_get_int;
using lobby_reader::json_get_str;
using lobby_reader::json_object_span;
bool append_match_caps_json(LobbyJsonOut* out, const PsxLobbyMatchCaps* caps);
void ingest_match_caps_from_json(const char* text);
void lobby_match_caps_clear(PsxLobbyMatchCaps* caps);
int queue_list_request();

// Server messages (psx_lobby_dispatch.cpp).
void lobby_dispatch(const char* text);
void fill_peer_bind_from_join();
void parse_slots_array(const char* text);

// Membership (psx_lobby_ops.cpp): leaving the lobby (told by the server or asked here), and a member
// by player id.
void lobby_reset_lobby_state(bool from_server);
int lobby_find_member(const char* player_id);  // index or -1

// Endpoint texts (psx_lobby_endpoint.cpp).
int endpoint_port(const char* endpoint);  // the number after the last colon; 0 when none
bool endpoint_has_port(const char* endpoint);
bool host_is_private_ipv4(const char* host);
bool endpoint_is_private_ipv4(const char* endpoint);  // a.b.c.d:port with a private address
bool host_is_loopback_name(const char* host);
bool endpoint_is_loopback(const char* endpoint);
bool endpoint_is_public_ipv4(const char* endpoint);
// Whether the match goes through the server's relay: asked for, or both members were given the
// same endpoint that is not this client's own bind.
bool lobby_using_server_relay();

// LAN beacons (psx_lobby_beacon.cpp).
void lobby_lan_beacon_publish_update();
// The publisher's tick, opening it first when it is not open.
void lobby_lan_beacon_publish_tick();
void lobby_lan_beacons_close();
void lobby_lan_publisher_close();
KNetLanBeacon* lobby_lan_listener();  // opened on the default port when needed; null when it cannot be

// Host advertising, the beacons' pump and the services a connection closes (psx_lobby_adv.cpp);
// round trips (psx_lobby_rtt.cpp).
extern uint32_t g_host_adv_state;
extern uint64_t g_host_adv_deadline_ms;
extern uint32_t g_list_rtt_on_next_list;
extern uint32_t g_list_rtt_active;
void lobby_host_adv_start();
void lobby_host_adv_stop();
void lobby_host_adv_pump();
void lobby_lan_beacon_pump();
// Probes, beacons, advertising and the list flag.
void lobby_close_services();
void lobby_rtt_ensure();
void lobby_rtt_close();
void lobby_rtt_pump();
void lobby_ice_rtt_pump();
void lobby_close_waiting_room_probes();
void lobby_list_rtt_start(int reset);
void lobby_list_rtt_pump();
void lobby_list_rtt_close();
// The other member the probes measure: index into members or -1.
int lobby_other_member();
void lobby_seat_rtt_raise(int member_index, int rtt_ms);
