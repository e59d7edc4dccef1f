// A raw UDP endpoint on 127.0.0.1 that speaks the LAN lobby's datagrams by hand, for tests that play
// the other side of a lobby; and the loopback network the lobby is moved to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/lan/yx_lan_lobby.h"

namespace lan_test {

constexpr uint32_t kLoopback = INADDR_LOOPBACK;

class Peer {
public:
    explicit Peer(uint16_t port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(kLoopback);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }
    void send(uint16_t to_port, const std::string& text) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(to_port);
        a.sin_addr.s_addr = htonl(kLoopback);
        ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    void reply(const std::string& text) const { send(last_from_, text); }
    uint16_t last_port() const { return last_from_; }
    // The next datagram within the wait, with its sender remembered for reply().
    std::optional<std::string> recv(int wait_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0)
            return std::nullopt;
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        last_from_ = ntohs(from.sin_port);
        return std::string(buf, size_t(n));
    }
    // The next datagram that begins with the prefix, within the wait.
    std::optional<std::string> recv_starting(const std::string& prefix, int wait_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (std::chrono::steady_clock::now() < end) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now())
                                     .count());
            std::optional<std::string> d = recv(left > 0 ? left : 0);
            if (d && d->rfind(prefix, 0) == 0)
                return d;
        }
        return std::nullopt;
    }
    void drain()
    {
        while (recv(0)) {
        }
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
    uint16_t last_from_ = 0;
};

// A first lobby port with its 32 ports free, away from the real lobby ports and below the
// system's ephemeral ports (a socket bound to port 0 elsewhere never takes one of them), in a block
// of 64 of this process's own, so tests on one machine do not meet each other's lobbies.
inline int free_port_base()
{
    constexpr int kFirst = 10000;
    constexpr int kEphemeralStart = 32768;
    constexpr int kBlock = 64;
    constexpr int kBlocks = (kEphemeralStart - kFirst) / kBlock;
    const int mine = int(::getpid() % kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        const int base = kFirst + ((mine + i) % kBlocks) * kBlock;
        bool free = true;
        for (int p = base; p < base + 32 && free; ++p)
            free = Peer(uint16_t(p)).bound();
        if (free)
            return base;
    }
    return 0;
}

}  // namespace lan_test
