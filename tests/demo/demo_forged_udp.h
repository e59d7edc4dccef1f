// Datagrams with a sender of the test's choosing: a raw IPv4 socket writes the whole packet, so a
// UDP datagram can claim to come from another program's address and port, as anyone on the path of
// a match could send it. Loopback only: both addresses are 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace demo_forged {

inline constexpr size_t kIpHeaderBytes = 20;
inline constexpr size_t kUdpHeaderBytes = 8;
inline constexpr uint8_t kIpv4NoOptions = 0x45;
inline constexpr uint8_t kTtl = 64;
inline constexpr uint8_t kProtocolUdp = 17;

class Forger {
public:
    // False when this machine does not let the test open a raw socket.
    bool open()
    {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        return fd_ >= 0;
    }
    ~Forger()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // One UDP datagram from 127.0.0.1:from_port to 127.0.0.1:to_port; the system fills in the IP
    // checksum, and the UDP checksum is left out, which IPv4 allows.
    bool send(uint16_t from_port, uint16_t to_port, const uint8_t* payload, size_t size) const
    {
        std::vector<uint8_t> packet(kIpHeaderBytes + kUdpHeaderBytes + size);
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        const uint16_t total = htons(uint16_t(packet.size()));
        const uint16_t udp_length = htons(uint16_t(kUdpHeaderBytes + size));
        const uint16_t from = htons(from_port), to = htons(to_port);
        packet[0] = kIpv4NoOptions;
        std::memcpy(&packet[2], &total, 2);
        packet[8] = kTtl;
        packet[9] = kProtocolUdp;
        std::memcpy(&packet[12], &loopback, 4);
        std::memcpy(&packet[16], &loopback, 4);
        std::memcpy(&packet[kIpHeaderBytes], &from, 2);
        std::memcpy(&packet[kIpHeaderBytes + 2], &to, 2);
        std::memcpy(&packet[kIpHeaderBytes + 4], &udp_length, 2);
        std::memcpy(&packet[kIpHeaderBytes + kUdpHeaderBytes], payload, size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = loopback;
        return ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               ssize_t(packet.size());
    }

private:
    int fd_ = -1;
};

}  // namespace demo_forged
