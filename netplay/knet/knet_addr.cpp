/*
 * Lists the machine's IPv4 addresses in order of preference, tests and searches for free UDP
 * ports, and replaces the port in a host:port text. The listing collects addresses from the
 * system, asks the routing table which one is the default, then sorts and removes duplicates. The
 * port search repeats the single port test over a range. No state is kept here between calls, so
 * they need no particular order.
 */
#include "netplay/knet/knet_addr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "netplay/knet/knet_os.h"

namespace {

constexpr int kDefaultStartPort = 7777;
constexpr int kDefaultPortCount = 32;
constexpr int kMaxPort = 65535;
constexpr size_t kHostTextMax = 63;
constexpr size_t kMinEndpointCap = 4;
// Any routable address serves for asking which local address the default route uses; no packet is sent.
constexpr uint32_t kDefaultRouteProbe = (8u << 24) | (8u << 16) | (8u << 8) | 8u;
constexpr uint16_t kDefaultRouteProbePort = 53;
const char* const kUnnamed = "Unnamed interface";

struct Candidate {
    uint32_t address;
    std::string name;
    bool is_default;
    int rank_class;
};

// Lower values sort earlier: 0 for the private ranges, 1 for 100.64 to 100.127, 3 for link-local.
// The first two tests must stay ahead of o1 < 127, which would otherwise take those addresses.
int address_class(uint32_t a)
{
    const uint32_t o1 = a >> 24, o2 = (a >> 16) & 0xFF;
    if (o1 == 10 || (o1 == 172 && o2 >= 16 && o2 <= 31) || (o1 == 192 && o2 == 168))
        return 0;
    if (o1 == 100 && o2 >= 64 && o2 <= 127)
        return 1;
    if (o1 == 169 && o2 == 254)
        return 3;
    if (o1 < 127)
        return 2;
    return 4;
}

bool default_route_address(uint32_t* out)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDefaultRouteProbePort);
    to.sin_addr.s_addr = htonl(kDefaultRouteProbe);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Connecting a datagram socket picks the route and the local address, which getsockname then
    // reads. On failure *out stays untouched.
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    close(s);
    if (ok)
        *out = ntohl(local.sin_addr.s_addr);
    return ok;
}

}  // namespace

// Returns the number of distinct addresses, which may exceed capacity; only the first capacity are
// written. A null out with capacity 0 therefore just counts. -1 means bad arguments or a failed
// system query.
int knet_ipv4_enumerate(KNetIpv4Candidate* out, int capacity)
{
    if (!out && capacity > 0)
        return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    std::vector<Candidate> found;
    uint32_t def = 0;
    const bool have_default = default_route_address(&def);
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr may be null for an interface, so it is tested before the family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        // Skips 0.x and everything from 224 up, the multicast and reserved ranges.
        if ((a >> 24) == 0 || (a >> 24) >= 224)
            continue;
        std::string name = i->ifa_name && *i->ifa_name ? std::string(i->ifa_name).substr(0, 127) : kUnnamed;
        found.push_back(Candidate{a, name, have_default && a == def, address_class(a)});
    }
    freeifaddrs(list);
    std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
        if (x.is_default != y.is_default)
            return x.is_default;
        if (x.rank_class != y.rank_class)
            return x.rank_class < y.rank_class;
        if (x.address != y.address)
            return x.address < y.address;
        return x.name < y.name;
    });
    int distinct = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        // Equal addresses share is_default and rank_class, so the sort leaves them side by side
        // and comparing with the neighbour is enough; the first name in order survives.
        if (i > 0 && found[i].address == found[i - 1].address)
            continue;
        if (distinct < capacity) {
            const uint32_t a = found[i].address;
            std::snprintf(out[distinct].address, sizeof out[distinct].address, "%u.%u.%u.%u", a >> 24,
                          (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
            std::snprintf(out[distinct].name, sizeof out[distinct].name, "%s",
                          found[i].name.empty() ? kUnnamed : found[i].name.c_str());
        }
        ++distinct;
    }
    return distinct;
}

int knet_udp_port_available(int port)
{
    if (port < 1 || port > kMaxPort)
        return 0;
    KNetSocket s = knet_os_socket_create_dgram();
    if (s == KNET_INVALID_SOCKET)
        return 0;
    KNetSockAddr addr{};
    knet_sockaddr_set(&addr, INADDR_ANY, uint16_t(port));
    // The bind is the test. The socket is closed before returning, so the port is not held and
    // another program may take it before the caller binds.
    const int ok = knet_os_bind(s, &addr) == 0 ? 1 : 0;
    knet_os_socket_destroy(&s);
    return ok;
}

int knet_udp_find_free_port(int start, int count)
{
    if (start < 1 || start > kMaxPort)
        start = kDefaultStartPort;
    if (count <= 0)
        count = kDefaultPortCount;
    // Start 0 with count 0 tries 7777 to 7808; start 65530 with count 32 stops at 65535.
    for (int port = start; port < start + count && port <= kMaxPort; ++port)
        if (knet_udp_port_available(port))
            return port;
    return -1;
}

// Rewrites the text in place: "lobby:7000" with port 8000 becomes "lobby:8000". cap is the size of
// the whole buffer, terminator included.
int knet_endpoint_set_port(char* endpoint, size_t cap, int port)
{
    if (!endpoint || cap < kMinEndpointCap || port < 1 || port > kMaxPort)
        return -1;
    char host[kHostTextMax + 1] = "";
    uint16_t parsed_port = 0;
    char parsed[256];
    if (knet_os_parse_hostport(endpoint, parsed, sizeof parsed, &parsed_port) == 0 && endpoint[0] != ':' &&
        std::strlen(parsed) <= kHostTextMax) {
        std::memcpy(host, parsed, std::strlen(parsed) + 1);
    } else if (endpoint[0] == '\0' || endpoint[0] == ':') {
        std::snprintf(host, sizeof host, "%s", "0.0.0.0");
    } else {
        // For text the parser refuses, or a host over 63 characters, what precedes the last colon
        // is taken as the host and cut to 63.
        const char* colon = std::strrchr(endpoint, ':');
        size_t len = colon ? size_t(colon - endpoint) : std::strlen(endpoint);
        len = std::min(len, kHostTextMax);
        std::memcpy(host, endpoint, len);
        host[len] = '\0';
    }
    if (host[0] == '\0')
        std::snprintf(host, sizeof host, "%s", "0.0.0.0");
    char result[kHostTextMax + 16];
    const int n = std::snprintf(result, sizeof result, "%s:%d", host, port);
    // n leaves out the terminator, hence the + 1. Checking before the copy means a result that is
    // too long is never written in part.
    if (n < 0 || size_t(n) + 1 > cap)
        return -1;
    std::memcpy(endpoint, result, size_t(n) + 1);
    return 0;
}
