// Small network helpers of the launcher's netplay pages: finding a UDP port that can be bound on
// all IPv4 interfaces, and reading or replacing the port of an endpoint text ("host:port").
#pragma once

#include <cstddef>

inline constexpr int kLauncherDefaultPort = 7777;
inline constexpr int kLauncherProbeSpan = 32;
inline constexpr int kLauncherGuestFirstPort = 7778;

// The socket layer needs no start-up here; 0 on the first call, 1 after, kept so callers read the same.
int lng_net_startup();
// 1 when a UDP socket binds to the port on all interfaces (closed again at once); 0 when it does
// not or the port is outside 1..65535.
int launcher_udp_port_available(int port);
// The first bindable port of first .. first + span - 1 (never past 65535), or -1. A first port
// outside 1..65535 becomes 7777, a span of 0 or less 32.
int launcher_udp_find_free_port(int first, int span);
// 0 with "0.0.0.0:<port>" for the first free port of 7778..7809 (buffer of 16 bytes or more), else -1.
int launcher_udp_prepare_guest_bind(char* buffer, size_t size);
