// Our ICE interface: one agent with one data stream over UDP (RFC 8445 connectivity with STUN and
// TURN), its local description and candidates as SDP lines, and four callbacks that run on the
// agent's own thread. On Linux it is built on libnice with UPnP and ICE-TCP off; STUN and TURN hosts
// are numeric addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Connection states, numbered as the netplay library stores them.
enum IceState : int {
    kIceIdle = 0,
    kIceGathering = 1,
    kIceConnecting = 2,
    kIceConnected = 3,
    kIceCompleted = 4,
    kIceFailed = 5,
};

struct IceCallbacks {
    void (*on_state_changed)(int state, void* user) = nullptr;
    void (*on_candidate)(const char* sdp_line, void* user) = nullptr;
    void (*on_gathering_done)(void* user) = nullptr;
    void (*on_recv)(const char* data, size_t len, void* user) = nullptr;
    void* user = nullptr;
};

struct IceAgentConfig {
    std::string stun_host;  // empty: no STUN server
    uint16_t stun_port = 0;
    std::string turn_host;  // empty: no TURN server
    uint16_t turn_port = 0;
    std::string turn_user, turn_password;
    std::string bind_address;  // empty: every local address
    uint16_t local_port = 0;   // non-zero: gather on exactly this port
    bool controlling = false;  // the side that nominates the pair
    IceCallbacks callbacks;
};

struct IceAgent;

// Null when the agent cannot be made.
IceAgent* ice_agent_create(const IceAgentConfig& config);
// Stops the agent's thread (no callback runs after it returns) and frees it. Null is ignored.
void ice_agent_destroy(IceAgent* agent);

// 0 or -1 for each operation.
int ice_agent_gather(IceAgent* agent);
int ice_agent_local_description(IceAgent* agent, char* buf, size_t cap);
int ice_agent_set_remote_description(IceAgent* agent, const char* sdp);
int ice_agent_add_remote_candidate(IceAgent* agent, const char* sdp_line);
int ice_agent_set_remote_gathering_done(IceAgent* agent);
void ice_agent_set_controlling(IceAgent* agent, bool controlling);
// The bytes sent, or -1.
int ice_agent_send(IceAgent* agent, const char* data, size_t len);
// The selected pair as candidate lines, and as "address:port" texts; -1 while nothing is selected.
int ice_agent_selected_candidates(IceAgent* agent, char* local, size_t local_cap, char* remote, size_t remote_cap);
int ice_agent_selected_addresses(IceAgent* agent, char* local, size_t local_cap, char* remote, size_t remote_cap);

}  // namespace platform
