// This machine's IPv4 addresses, ranked for advertising, and small UDP port helpers.
#pragma once

#include <cstddef>
#include <cstdint>

struct KNetIpv4Candidate {
    char address[16];  // dotted text
    char name[128];    // the interface's name
};

// The number of distinct usable addresses (only the first `capacity` are written), or -1.
int knet_ipv4_enumerate(KNetIpv4Candidate* out, int capacity);
// 1 when a UDP socket can bind the any-address at `port`.
int knet_udp_port_available(int port);
// The first bindable port from `start` (7777 when out of range), trying `count` (32 when <= 0); -1.
int knet_udp_find_free_port(int start, int count);
// Rewrites the host:port text in `endpoint` with `port`.
int knet_endpoint_set_port(char* endpoint, size_t cap, int port);
