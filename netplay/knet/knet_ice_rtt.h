// A round-trip probe over a throw-away ICE agent ("KNETIR1" datagrams), so the lobby measures the
// path a match would take. It falls back to a TURN relay once when the direct path does not connect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_ice.h"

struct KNetIceRtt;

// Creates the agent from config and starts gathering; its signals reach signal_out. 0 or -1.
int knet_ice_rtt_open(KNetIceRtt** rtt, const KNetIceConfig* config, KNetIceSignalFn signal_out, void* user);
void knet_ice_rtt_push_signal(KNetIceRtt* rtt, const KNetIceSignal* signal);
void knet_ice_rtt_pump(KNetIceRtt* rtt);
uint32_t knet_ice_rtt_state(const KNetIceRtt* rtt);
int knet_ice_rtt_ms(const KNetIceRtt* rtt);
// The selected path's type ("pending" until one is known, "failed"), or "none" for a null probe.
void knet_ice_rtt_selected_path(const KNetIceRtt* rtt, char* buf, size_t cap);
void knet_ice_rtt_close(KNetIceRtt** rtt);
