// A STUN Binding client (RFC 5389) that learns this machine's public IPv4 address and port.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t KNET_STUN_DEFAULT_PORT = 19302;
constexpr size_t KNET_STUN_TRANSACTION_BYTES = 12;

struct KNetStunConfig {
    const char* host;
    uint16_t port;
    int32_t timeout_ms;
};

enum KNetStunError : int {
    KNET_STUN_INVALID = -1,
    KNET_STUN_RESOLVE = -2,
    KNET_STUN_SOCKET = -3,
    KNET_STUN_TIMEOUT = -4,
    KNET_STUN_MALFORMED = -5,
    KNET_STUN_RANDOM = -6,
    KNET_STUN_BIND = -7,
};

void knet_external_ipv4_config_init(KNetStunConfig* config);
// 0 with the dotted public address in `out`, or a negative error.
int knet_external_ipv4_discover(const KNetStunConfig* config, char* out, size_t cap);
// 0 with the public address and port ("%s:%u") of the local endpoint `bind`, or a negative error.
int knet_external_udp_endpoint_discover(const KNetStunConfig* config, const char* bind, char* out, size_t cap);
// 0 with the mapped address and port (host order), 1 for another transaction, -1 when invalid.
int knet_stun_parse_binding_response_ex(const uint8_t* data, size_t len, const uint8_t* transaction_id,
                                        uint32_t* address, uint16_t* port);
int knet_stun_parse_binding_response(const uint8_t* data, size_t len, const uint8_t* transaction_id,
                                     uint32_t* address);
