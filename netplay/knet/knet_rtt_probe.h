// A plain-UDP round-trip probe between two endpoints: "KNETDJ1" pings carry the sender's monotonic
// milliseconds and pongs echo them back.
#pragma once

#include <cstdint>

struct KNetRttProbe;

int knet_rtt_probe_open(KNetRttProbe** probe, const char* bind);
void knet_rtt_probe_close(KNetRttProbe** probe);
int knet_rtt_probe_set_peer(KNetRttProbe* probe, const char* peer);
int knet_rtt_probe_peer_known(KNetRttProbe* probe);
int knet_rtt_probe_ping_ts(KNetRttProbe* probe, uint64_t* stamp);
int knet_rtt_probe_ping(KNetRttProbe* probe);
// 1 when a pong measured a round trip, 0 when the socket is drained, -1 on a socket error.
int knet_rtt_probe_pump_ex(KNetRttProbe* probe, int* rtt_ms, uint64_t* echo);
int knet_rtt_probe_pump(KNetRttProbe* probe, int* rtt_ms);
// Opens a probe, pings `peer` and waits up to timeout_ms for the pong: 1 with the round trip, else 0.
int knet_rtt_probe_once(const char* peer, int timeout_ms, int* rtt_ms);
// The local port the probe is bound to (0 for a null probe).
uint16_t knet_rtt_probe_local_port(KNetRttProbe* probe);
