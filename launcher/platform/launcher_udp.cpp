/*
 * Finds usable UDP ports by binding a socket to each candidate and closing it again, so a result
 * describes the moment of the probe and reserves nothing.
 */
#include "launcher/platform/launcher_udp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr int kMaxPort = 65535;
constexpr size_t kGuestBindMinBytes = 16;

std::atomic<bool> s_net_started{false};

}  // namespace

// The exchange hands back the old flag, so just one caller gets 0 even when several threads call
// at once.
int lng_net_startup() { return s_net_started.exchange(true) ? 1 : 0; }

int launcher_udp_port_available(int port)
{
    if (port < 1 || port > kMaxPort)
        return 0;
    lng_net_startup();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(int first, int span)
{
    if (first < 1 || first > kMaxPort)
        first = kLauncherDefaultPort;
    if (span <= 0)
        span = kLauncherProbeSpan;
    for (int port = first; port < first + span && port <= kMaxPort; ++port)
        if (launcher_udp_port_available(port))
            return port;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, size_t size)
{
    const int port = launcher_udp_find_free_port(kLauncherGuestFirstPort, kLauncherProbeSpan);
    if (port < 0 || buffer == nullptr || size < kGuestBindMinBytes)
        return -1;
    // With ports up to 7809 the text takes at most 12 characters plus the terminator, so the
    // 16-byte minimum leaves room.
    const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
    return n > 0 && size_t(n) < size ? 0 : -1;
}
