// The ICE agent of a netplay session or a round-trip probe: it turns the ICE layer's callbacks (on
// that layer's own thread) into queues the owner drains on its own thread, exchanges the description
// and candidates with the remote side as signals the lobby carries, can force the path onto a TURN
// relay by hiding every non-relay candidate from the peer, and can restart itself in that mode.
#pragma once

#include <cstddef>
#include <cstdint>

struct KNetIceConfig {
    const char* stun_host;  // empty or null: none
    uint16_t stun_port;     // 0: 3478
    const char* turn_host;  // TURN is used only when host, user and password are all given
    uint16_t turn_port;     // 0: 3478
    const char* turn_user;
    const char* turn_password;
    const char* bind_address;  // empty: any
    uint16_t local_port;       // non-zero: gather on exactly this port
    uint8_t offerer;           // non-zero: gather at once; zero: wait for the remote description
    uint8_t force_relay;       // non-zero: use and advertise relay candidates only
};

constexpr size_t KNET_ICE_SIGNAL_TEXT = 2048;

// Signal kinds: 1 local description (out), 2 remote description (in), 3 local candidate line (out),
// 4 remote candidate line (in), 5 gathering done (both ways), 6 offerer role (in, from `flag`).
enum KNetIceSignalKind : uint32_t {
    KNET_ICE_SIGNAL_LOCAL_DESCRIPTION = 1,
    KNET_ICE_SIGNAL_REMOTE_DESCRIPTION = 2,
    KNET_ICE_SIGNAL_LOCAL_CANDIDATE = 3,
    KNET_ICE_SIGNAL_REMOTE_CANDIDATE = 4,
    KNET_ICE_SIGNAL_GATHERING_DONE = 5,
    KNET_ICE_SIGNAL_OFFERER = 6,
};

struct KNetIceSignal {
    uint32_t kind;
    uint8_t flag;
    char text[KNET_ICE_SIGNAL_TEXT];
};

typedef void (*KNetIceSignalFn)(const KNetIceSignal* signal, void* user);

// The kind a signal has on arrival: what the other side emitted as its local description or
// candidate is remote here; every other kind stays.
uint32_t knet_ice_signal_kind_received(uint32_t sent_kind);

// States: 0 idle, 1 gathering, 2 connecting, 3 connected, 4 completed, 5 failed.
enum KNetIceState : uint32_t {
    KNET_ICE_IDLE = 0,
    KNET_ICE_GATHERING = 1,
    KNET_ICE_CONNECTING = 2,
    KNET_ICE_CONNECTED = 3,
    KNET_ICE_COMPLETED = 4,
    KNET_ICE_FAILED = 5,
};

struct KNetIceAgent;

KNetIceAgent* knet_ice_agent_create(const KNetIceConfig* config, KNetIceSignalFn signal_out, void* user);
void knet_ice_agent_destroy(KNetIceAgent* agent);
int knet_ice_agent_start_gathering(KNetIceAgent* agent);
void knet_ice_agent_push_signal(KNetIceAgent* agent, const KNetIceSignal* signal);
void knet_ice_agent_poll(KNetIceAgent* agent);
int knet_ice_agent_send(KNetIceAgent* agent, const void* data, size_t len);
int knet_ice_agent_recv(KNetIceAgent* agent, void* buf, size_t cap, size_t* len);
uint32_t knet_ice_agent_state(const KNetIceAgent* agent);
void knet_ice_agent_selected_info(KNetIceAgent* agent, char* type_buf, size_t type_cap, char* local_buf,
                                  size_t local_cap, char* remote_buf, size_t remote_cap);
int knet_ice_agent_has_turn(const KNetIceAgent* agent);
int knet_ice_agent_is_force_relay(const KNetIceAgent* agent);
int knet_ice_agent_relay_fallback_done(const KNetIceAgent* agent);
void knet_ice_agent_mark_relay_fallback_done(KNetIceAgent* agent);
int knet_ice_agent_remote_only_private(const KNetIceAgent* agent);
int knet_ice_agent_restart_force_relay(KNetIceAgent* agent);
const char* knet_ice_state_name(uint32_t state);

// Pieces of the agent's rules, exposed for tests: the description with every non-relay candidate
// line dropped (false when it does not fit 4,096 bytes); whether a dotted IPv4 address is public.
bool knet_ice_strip_non_relay(const char* sdp, char* out, size_t cap);
bool knet_ice_address_is_public(const char* address);
