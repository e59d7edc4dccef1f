/*
 * Asks a STUN server which public IPv4 address and port a local UDP socket appears as. Both
 * discover functions go through one query routine, which builds the request, opens a temporary
 * non-blocking socket, resends at growing intervals until a deadline and closes the socket before
 * it returns. Answers must come from the server's own address and carry the random transaction id
 * of the request. The parser touches no socket or shared state, so it can also be called alone on
 * a received datagram.
 */
#include "netplay/knet/knet_stun.h"

#include <cstdio>
#include <cstring>

#include "netplay/knet/knet_os.h"

namespace {

constexpr const char* kDefaultHost = "stun.l.google.com";
constexpr int32_t kDefaultTimeoutMs = 750;
constexpr int32_t kMaxTimeoutMs = 1000;
constexpr int64_t kFirstRetransmitMs = 250;
constexpr size_t kHeaderBytes = 20;
constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kAttrMapped = 0x0001;
constexpr uint16_t kAttrXorMapped = 0x0020;
constexpr uint16_t kAddressValueBytes = 8;
constexpr uint8_t kFamilyIpv4 = 1;
constexpr size_t kAnswerBytes = 576;
constexpr size_t kHostCap = 256;

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool address_usable(uint32_t address, uint16_t port)
{
    return (address >> 24) != 0 && (address >> 24) < 224 && port != 0;
}

// Reads one address attribute; false when malformed.
bool read_address(const uint8_t* v, uint16_t len, bool xored, uint32_t* address, uint16_t* port)
{
    if (len != kAddressValueBytes || v[0] != 0 || v[1] != kFamilyIpv4)
        return false;
    *port = be16(v + 2);
    *address = be32(v + 4);
    // The port is masked with the upper half of the cookie and the address with all of it, so port
    // 0x1234 travels as 0x3326 (0x1234 ^ 0x2112).
    if (xored) {
        *port ^= uint16_t(kMagicCookie >> 16);
        *address ^= kMagicCookie;
    }
    return address_usable(*address, *port);
}

// One query: 0 with the mapped address and port, or a negative error.
int stun_query(const KNetStunConfig* config, const char* bind, uint32_t* address, uint16_t* port)
{
    const char* host = config && config->host && *config->host ? config->host : kDefaultHost;
    const uint16_t server_port = config && config->port ? config->port : KNET_STUN_DEFAULT_PORT;
    // Zero or a negative timeout selects the default of 750 ms, and larger requests are cut to
    // 1000 ms.
    int32_t timeout = config && config->timeout_ms > 0 ? config->timeout_ms : kDefaultTimeoutMs;
    if (timeout > kMaxTimeoutMs)
        timeout = kMaxTimeoutMs;

    KNetSockAddr server{};
    if (knet_os_resolve_sockaddr(host, server_port, &server) != 0)
        return KNET_STUN_RESOLVE;
    uint8_t request[kHeaderBytes] = {};
    request[0] = uint8_t(kBindingRequest >> 8);
    request[1] = uint8_t(kBindingRequest);
    request[4] = uint8_t(kMagicCookie >> 24);
    request[5] = uint8_t(kMagicCookie >> 16);
    request[6] = uint8_t(kMagicCookie >> 8);
    request[7] = uint8_t(kMagicCookie);
    // Points into the request, so the random bytes are both sent in the header and compared with
    // the answer later.
    uint8_t* transaction = request + 8;
    if (knet_os_random_bytes(transaction, KNET_STUN_TRANSACTION_BYTES) != 0)
        return KNET_STUN_RANDOM;

    KNetSockAddr local{};
    // A given local endpoint must name a real port, since the mapping learnt is only of use for
    // the port it was asked from. Without one, the zero address and port let the system choose.
    if (bind && *bind) {
        char bind_host[kHostCap];
        uint16_t bind_port = 0;
        if (knet_os_parse_hostport(bind, bind_host, sizeof bind_host, &bind_port) != 0 || bind_port == 0)
            return KNET_STUN_INVALID;
        if (knet_os_resolve_sockaddr(bind_host, bind_port, &local) != 0)
            return KNET_STUN_RESOLVE;
    } else {
        knet_sockaddr_set(&local, 0, 0);
    }
    KNetSocket s = knet_os_socket_create_dgram();
    if (s == KNET_INVALID_SOCKET)
        return KNET_STUN_SOCKET;
    if (knet_os_bind(s, &local) != 0) {
        knet_os_socket_destroy(&s);
        return KNET_STUN_BIND;
    }
    if (knet_os_set_nonblocking(s) != 0) {
        knet_os_socket_destroy(&s);
        return KNET_STUN_SOCKET;
    }

    // The timeout code doubles as the "still waiting" state: the loop runs while result holds it,
    // and any other value ends the loop.
    int result = KNET_STUN_TIMEOUT;
    bool malformed = false;
    const int64_t start = knet_os_monotonic_ms();
    // The deadline starts after name resolution and socket setup, so time spent there is not
    // counted against the timeout.
    const int64_t deadline = start + timeout;
    int64_t interval = kFirstRetransmitMs;
    bool resend = true;
    int64_t wait_until = start;
    while (result == KNET_STUN_TIMEOUT) {
        int64_t now = knet_os_monotonic_ms();
        if (now >= deadline)
            break;
        if (resend) {
            if (knet_os_sendto(s, request, sizeof request, &server) < 0) {
                result = KNET_STUN_SOCKET;
                break;
            }
            // The wait never reaches past the deadline. With a 750 ms timeout the request goes out
            // at about 0 and 250 ms, and the second wait of 500 ms ends exactly at the deadline.
            wait_until = now + (deadline - now < interval ? deadline - now : interval);
            resend = false;
        }
        int r = knet_os_poll_recv(s, int(wait_until - now > 0 ? wait_until - now : 0));
        if (r < 0) {
            result = KNET_STUN_SOCKET;
            break;
        }
        uint8_t answer[kAnswerBytes];
        KNetSockAddr from{};
        int would_block = 0;
        int n = r == 1 ? knet_os_recvfrom(s, answer, sizeof answer, &from, &would_block) : -1;
        if (n < 0) {
            // A readable socket that then fails for a reason other than having no data is a real
            // error. An empty read only leads to a resend once the current interval has run out.
            if (r == 1 && !would_block) {
                result = KNET_STUN_SOCKET;
                break;
            }
            if (knet_os_monotonic_ms() >= wait_until) {
                // Doubles the interval but caps it at the timeout; the comparison with half the
                // timeout switches to the cap early. For 1000 ms the steps are 250, 500, 1000,
                // giving sends at about 0, 250 and 750 ms.
                interval = interval * 2 > timeout || interval >= timeout / 2 ? timeout : interval * 2;
                resend = true;
            }
            continue;
        }
        // Datagrams from other senders are ignored without moving wait_until, so they cannot
        // postpone the deadline.
        if (!knet_sockaddr_equal(&from, &server))
            continue;
        // An answer to another transaction (1) is skipped. A malformed one is only remembered,
        // because a good answer may still arrive; it changes the final error from timeout to
        // malformed.
        int parsed = knet_stun_parse_binding_response_ex(answer, size_t(n), transaction, address, port);
        if (parsed == 0)
            result = 0;
        else if (parsed < 0)
            malformed = true;
    }
    knet_os_socket_destroy(&s);
    if (result == KNET_STUN_TIMEOUT && malformed)
        result = KNET_STUN_MALFORMED;
    return result;
}

}  // namespace

void knet_external_ipv4_config_init(KNetStunConfig* config)
{
    if (!config)
        return;
    config->host = kDefaultHost;
    config->port = KNET_STUN_DEFAULT_PORT;
    config->timeout_ms = kDefaultTimeoutMs;
}

int knet_stun_parse_binding_response_ex(const uint8_t* data, size_t len, const uint8_t* transaction_id,
                                        uint32_t* address, uint16_t* port)
{
    constexpr uint8_t kSuccessHi = 0x01, kSuccessLo = 0x01;
    if (!data || !transaction_id || len < kHeaderBytes || data[0] != kSuccessHi || data[1] != kSuccessLo ||
        be32(data + 4) != kMagicCookie)
        return -1;
    // Tested before the body, so a well-formed header for another request yields 1 whatever its
    // attributes hold.
    if (std::memcmp(data + 8, transaction_id, KNET_STUN_TRANSACTION_BYTES) != 0)
        return 1;
    const size_t body = be16(data + 2);
    // The declared body must fill the datagram exactly, which lets the walk below use len as its
    // only bound.
    if (body % 4 != 0 || body != len - kHeaderBytes || body == 0)
        return -1;
    bool have_xor = false, have_plain = false;
    uint32_t xor_addr = 0, plain_addr = 0;
    uint16_t xor_port = 0, plain_port = 0;
    for (size_t pos = kHeaderBytes; pos < len;) {
        if (len - pos < 4)
            return -1;
        const uint16_t type = be16(data + pos);
        const uint16_t alen = be16(data + pos + 2);
        // Values are padded to a multiple of four on the wire while the length field holds the
        // unpadded size: a 5-byte value occupies 8, and the walk advances by 12 with the attribute
        // header.
        const size_t padded = (size_t(alen) + 3) & ~size_t(3);
        if (len - pos - 4 < padded)
            return -1;
        const uint8_t* v = data + pos + 4;
        // Unknown attributes are stepped over, but a bad address attribute of either kind rejects
        // the whole answer, even if the other kind was good.
        if (type == kAttrXorMapped) {
            if (!read_address(v, alen, true, &xor_addr, &xor_port))
                return -1;
            have_xor = true;
        } else if (type == kAttrMapped) {
            if (!read_address(v, alen, false, &plain_addr, &plain_port))
                return -1;
            have_plain = true;
        }
        pos += 4 + padded;
    }
    if (!have_xor && !have_plain)
        return -1;
    // The XOR form wins when both are present, since some NATs rewrite plain addresses they find
    // inside a payload. The outputs are written only here, so a failed parse leaves them
    // untouched.
    if (address)
        *address = have_xor ? xor_addr : plain_addr;
    if (port)
        *port = have_xor ? xor_port : plain_port;
    return 0;
}

int knet_stun_parse_binding_response(const uint8_t* data, size_t len, const uint8_t* transaction_id,
                                     uint32_t* address)
{
    return knet_stun_parse_binding_response_ex(data, len, transaction_id, address, nullptr);
}

static int format_address(uint32_t a, char* out, size_t cap, const uint16_t* port)
{
    int n = port ? std::snprintf(out, cap, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                                 unsigned(*port))
                 : std::snprintf(out, cap, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    // snprintf returns the length it wanted to write, so n equal to cap already means a cut-off
    // string; the output is emptied rather than left partial.
    if (n < 0 || size_t(n) >= cap) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int knet_external_ipv4_discover(const KNetStunConfig* config, char* out, size_t cap)
{
    if (!out || cap == 0)
        return -1;
    // Emptied before the query, so the caller finds an empty string after any later failure.
    out[0] = '\0';
    uint32_t address = 0;
    uint16_t port = 0;
    int rc = stun_query(config, nullptr, &address, &port);
    return rc != 0 ? rc : format_address(address, out, cap, nullptr);
}

int knet_external_udp_endpoint_discover(const KNetStunConfig* config, const char* bind, char* out, size_t cap)
{
    // An endpoint is mandatory here, because the query would otherwise fall back to a port chosen
    // by the system.
    if (!bind || !*bind || !out || cap == 0)
        return -1;
    out[0] = '\0';
    uint32_t address = 0;
    uint16_t port = 0;
    int rc = stun_query(config, bind, &address, &port);
    return rc != 0 ? rc : format_address(address, out, cap, &port);
}
