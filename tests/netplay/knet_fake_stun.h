// A STUN server of the tests' own on 127.0.0.1: it answers Binding requests with the public mapping
// 203.0.113.9:4242 (or stays silent, or answers garbage) on its own thread for a bounded time.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "netplay/knet/knet_os.h"

namespace {

uint16_t bound_port(KNetSocket s)
{
    KNetSockAddr a{};
    return knet_os_local_addr(s, &a) == 0 ? knet_sockaddr_port(&a) : 0;
}

// Answers each Binding request as `answer` says, on its own thread, for a bounded time.
struct FakeStunServer {
    KNetSocket s = knet_os_open_udp("127.0.0.1:0", 0);
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    enum Mode { kForeignThenGood, kSilent, kMalformed } mode;

    explicit FakeStunServer(Mode m) : mode(m)
    {
        thread = std::thread([this] { serve(); });
    }
    ~FakeStunServer()
    {
        stop = true;
        thread.join();
        knet_os_socket_destroy(&s);
    }
    void serve()
    {
        const int64_t end = knet_os_monotonic_ms() + 1500;
        while (!stop && knet_os_monotonic_ms() < end) {
            if (knet_os_poll_recv(s, 20) != 1)
                continue;
            uint8_t req[64];
            KNetSockAddr from{};
            int wb = 0;
            int n = knet_os_recvfrom(s, req, sizeof req, &from, &wb);
            if (n != 20)
                continue;
            ++requests;
            if (mode == kSilent)
                continue;
            std::vector<uint8_t> a = {0x01, 0x01, 0, 12, 0x21, 0x12, 0xA4, 0x42};
            a.insert(a.end(), req + 8, req + 20);
            const uint16_t port = 4242 ^ 0x2112;
            const uint32_t addr = ((203u << 24) | (113u << 8) | 9u) ^ 0x2112A442u;
            std::vector<uint8_t> attr = {0, 0x20, 0, 8, 0, 1, uint8_t(port >> 8), uint8_t(port),
                                         uint8_t(addr >> 24), uint8_t(addr >> 16), uint8_t(addr >> 8), uint8_t(addr)};
            if (mode == kMalformed)
                attr[5] = 2;  // IPv6 family with an IPv4-sized value
            a.insert(a.end(), attr.begin(), attr.end());
            if (mode == kForeignThenGood) {
                std::vector<uint8_t> foreign = a;
                foreign[8] ^= 0xFF;
                knet_os_sendto(s, foreign.data(), foreign.size(), &from);
                knet_os_sleep_micros(100000);
            }
            knet_os_sendto(s, a.data(), a.size(), &from);
        }
    }
};

}  // namespace
