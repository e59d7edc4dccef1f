// What the LAN lobby's files share: the lobby socket and the peers, the network the lobby uses, the
// clock, and the few steps several operations repeat.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/lan/yx_lan_state.h"
#include "netplay/knet/knet_os.h"

inline constexpr int kYxLanPortCount = 32;
inline constexpr size_t kYxLobbyRecvBytes = 1535;
inline constexpr size_t kYxBrowseRecvBytes = 1023;
inline constexpr size_t kYxHostPartMax = 63;

extern KNetSocket g_lnch_lan_udp;
extern KNetSockAddr g_lnch_lan_peers[kYxLanMaxSeats];
extern uint8_t g_lnch_lan_peer_ok[kYxLanMaxSeats];

// Milliseconds of the library's monotonic clock (tests install their own).
uint32_t yx_now_ms();
uint32_t yx_lan_broadcast_ipv4();
// The socket address of an endpoint whose host part is a dotted IPv4 address of 1..63 characters.
bool yx_lan_endpoint_addr(const std::string& endpoint, KNetSockAddr* out);
void yx_np_lan_udp_sendto(const KNetSockAddr& to, const std::string& text);
// The host's beacon for its lobby.
std::string yx_lan_beacon_text(const YxLanLobbyState& state);
// The version-3 join this process sends, with its BIOS tail.
std::string yx_lan_my_join(const std::string& password);
// This player's display name as the lobby shows it ("Player" when none).
std::string yx_lan_my_name();
// Back to no LAN lobby: socket closed, flags cleared, the remote copy and the endpoint forgotten.
void yx_lan_forget_remote();
// Reads the lobby file even while this process is a remote joiner.
bool yx_lan_read_file_state(YxLanLobbyState* out);

// The host's handling of a join and a leave from `from`.
void yx_lan_host_join(const char* text, const KNetSockAddr& from);
void yx_lan_host_leave(const char* text, const KNetSockAddr& from);
// A remote joiner's handling of its host's datagrams (anyone else's are dropped before).
void yx_lan_joiner_datagram(const char* text);
// Joining a discovered lobby takes its host's match options.
void yx_lan_adopt_discovered_options(const std::string& endpoint);
