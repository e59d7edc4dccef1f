// LAN beacons: a hosted lobby announces itself by a "KNETBC1" broadcast once per second, and a
// listener keeps a table of the lobbies it heard.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t KNET_LAN_BEACON_PORT = 48777;
constexpr int KNET_LAN_BEACON_ENTRIES = 32;
constexpr size_t KNET_LAN_BEACON_MAX_TEXT = 511;

struct KNetLanBeacon;

int knet_lan_beacon_publish_open(KNetLanBeacon** beacon, uint16_t port);
int knet_lan_beacon_publish_set(KNetLanBeacon* beacon, const char* key, const char* endpoint, const char* extra);
int knet_lan_beacon_publish_tick(KNetLanBeacon* beacon);
int knet_lan_beacon_listen_open(KNetLanBeacon** beacon, uint16_t port);
// The number of beacons taken in by this call.
int knet_lan_beacon_listen_pump(KNetLanBeacon* beacon);
// 1 with the endpoint of `key` when it was heard within the last 5 seconds.
int knet_lan_beacon_lookup(KNetLanBeacon* beacon, const char* key, char* out, size_t cap);
void knet_lan_beacon_close(KNetLanBeacon** beacon);
// The beacon datagram's text for a record; its length, or -1 when it would exceed 511 bytes.
int knet_lan_beacon_format(const char* key, const char* endpoint, const char* extra, char* out, size_t cap);
// 1 when the text is exactly a private dotted IPv4 address and a port 1..65535.
int knet_lan_beacon_endpoint_valid(const char* endpoint);
