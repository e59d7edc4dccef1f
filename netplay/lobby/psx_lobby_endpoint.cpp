// Tests on endpoint texts (host:port) that decide how a lobby's addresses are used.
#include <cstdlib>
#include <cstring>

#include "netplay/lobby/psx_lobby_internal.h"

namespace {

constexpr int kMaxPort = 65535;

// Reads four dotted decimal parts 0..255 that make up all of text (up to `end`).
bool parse_dotted(const char* text, const char* end, int parts[4])
{
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (p >= end || *p < '0' || *p > '9')
            return false;
        int v = 0, digits = 0;
        // Up to four digits are read so that the count below can refuse a part like 1234. Stopping
        // there also keeps v at 9999 or less, so a long run of digits cannot overflow it.
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
            v = v * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        if (digits > 3 || v > 255)
            return false;
        parts[i] = v;
        if (i < 3) {
            if (p >= end || *p != '.')
                return false;
            ++p;
        }
    }
    // Leftover text fails the parse, so 1.2.3.4.5 is refused although its first four parts are
    // good.
    return p == end;
}

bool private_parts(const int a[4])
{
    return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

// Splits a.b.c.d:port; false unless both halves are well formed and the port is 1..65535.
bool split_ipv4_endpoint(const char* endpoint, int parts[4], int* port)
{
    if (endpoint == nullptr)
        return false;
    const char* colon = std::strrchr(endpoint, ':');
    if (colon == nullptr || !parse_dotted(endpoint, colon, parts))
        return false;
    const char* digits = colon + 1;
    if (*digits == '\0')
        return false;
    // At most six digits pass, which an int holds without overflow; the range test then refuses a
    // value such as 99999.
    for (const char* d = digits; *d != '\0'; ++d)
        if (*d < '0' || *d > '9' || d - digits > 5)
            return false;
    *port = std::atoi(digits);
    return *port >= 1 && *port <= kMaxPort;
}

}  // namespace

// Looks only at what follows the last colon, so the host may be a name: host:7777 gives 7777.
int endpoint_port(const char* endpoint)
{
    if (endpoint == nullptr)
        return 0;
    const char* colon = std::strrchr(endpoint, ':');
    if (colon == nullptr || colon[1] < '0' || colon[1] > '9')
        return 0;
    return std::atoi(colon + 1);
}

// An explicit port 0 counts as having no port.
bool endpoint_has_port(const char* endpoint)
{
    return endpoint_port(endpoint) != 0;
}

// Takes a bare address; text with a port fails the parse and gives false.
bool host_is_private_ipv4(const char* host)
{
    int parts[4];
    return host != nullptr && parse_dotted(host, host + std::strlen(host), parts) && private_parts(parts);
}

bool endpoint_is_private_ipv4(const char* endpoint)
{
    int parts[4], port = 0;
    return split_ipv4_endpoint(endpoint, parts, &port) && private_parts(parts);
}

bool host_is_loopback_name(const char* host)
{
    return host != nullptr && (std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0 ||
                               std::strcmp(host, "localhost") == 0);
}

bool endpoint_is_loopback(const char* endpoint)
{
    return endpoint != nullptr &&
           (std::strncmp(endpoint, "127.", 4) == 0 || std::strncmp(endpoint, "::1:", 4) == 0 ||
            std::strncmp(endpoint, "localhost:", 10) == 0 || std::strcmp(endpoint, "::1") == 0 ||
            std::strcmp(endpoint, "localhost") == 0);
}

bool endpoint_is_public_ipv4(const char* endpoint)
{
    int a[4], port = 0;
    if (!split_ipv4_endpoint(endpoint, a, &port))
        return false;
    constexpr int kMulticastFirst = 224;
    // Leaves out 0.x, 10.x, loopback and everything from 224 up, which is multicast and reserved
    // space.
    if (a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= kMulticastFirst)
        return false;
    // 169.254.x.x is link-local, so it cannot be reached from outside its own network segment.
    return !(a[0] == 169 && a[1] == 254) && !private_parts(a);
}

bool lobby_using_server_relay()
{
    const PsxLobbyJoinInfo& j = g_lc.join;
    // A forced relay in valid match caps decides alone, before the endpoints are compared.
    if (g_lc.match_caps.valid != 0 && g_lc.match_caps.force_input_relay != 0)
        return true;
    // With both members given host:7000, the relay is in use when local_bind is empty or differs
    // from it. If local_bind is that same text, the shared endpoint is this client's own.
    return j.host_endpoint[0] != '\0' && endpoint_has_port(j.host_endpoint) && endpoint_has_port(j.guest_endpoint) &&
           std::strcmp(j.host_endpoint, j.guest_endpoint) == 0 &&
           (g_lc.local_bind[0] == '\0' || std::strcmp(g_lc.local_bind, j.host_endpoint) != 0);
}
