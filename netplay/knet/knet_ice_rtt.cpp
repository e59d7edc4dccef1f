/*
 * Measures the round-trip time to a peer over an ICE path with small text datagrams. The owner
 * must call knet_ice_rtt_pump regularly: it polls the agent, switches a stalled attempt to the
 * relay, records the path type, answers the peer's pings and sends its own every two seconds. A
 * pong returns the sender's own timestamp, so the clocks of the two machines need not agree.
 */
#include "netplay/knet/knet_ice_rtt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_os.h"

namespace {

constexpr char kMagicLine[] = "KNETIR1";
constexpr size_t kPathChars = 16;
constexpr size_t kMaxDatagram = 159;
constexpr int64_t kFallbackAfterMs = 3500;
constexpr int64_t kPingEveryMs = 2000;
constexpr int64_t kMaxRttMs = 60000;

void set_path(char* path, const char* text)
{
    std::snprintf(path, kPathChars, "%s", text);
}

}  // namespace

struct KNetIceRtt {
    KNetIceAgent* agent;
    KNetIceSignalFn signal_out;
    void* user;
    // The latest measurement in milliseconds, or -1 while there is none for this attempt.
    int32_t rtt_ms;
    int64_t next_ping_ms;
    int64_t attempt_start_ms;
    uint32_t fallback_tried;
    char path[kPathChars];
};

namespace {

bool connected(const KNetIceRtt* r)
{
    const uint32_t s = knet_ice_agent_state(r->agent);
    return s == KNET_ICE_CONNECTED || s == KNET_ICE_COMPLETED;
}

// False while the agent is not connected (the path says "failed" when it failed).
bool ready_or_fallback(KNetIceRtt* r)
{
    if (connected(r))
        return true;
    const bool failed = knet_ice_agent_state(r->agent) == KNET_ICE_FAILED;
    // The fallback is tried once, and only when a TURN server is configured and relay mode is not
    // already on.
    const bool may_fall_back = r->fallback_tried == 0 && knet_ice_agent_is_force_relay(r->agent) == 0 &&
                               knet_ice_agent_has_turn(r->agent) != 0;
    if (!may_fall_back || failed) {
        if (failed)
            set_path(r->path, "failed");
        return false;
    }
    const int64_t now = knet_os_monotonic_ms();
    // An attempt started at 10000 ms is left alone until 13500 ms.
    if (now - r->attempt_start_ms < kFallbackAfterMs)
        return false;
    r->fallback_tried = 1;
    if (knet_ice_agent_restart_force_relay(r->agent) == 0) {
        r->attempt_start_ms = now;
        // A time measured over the old path would not describe the relay path, so it is discarded.
        r->rtt_ms = -1;
        set_path(r->path, "pending");
    }
    // Sends out at once whatever the new attempt has queued, instead of waiting for the next pump.
    knet_ice_agent_poll(r->agent);
    if (connected(r))
        return true;
    if (knet_ice_agent_state(r->agent) == KNET_ICE_FAILED)
        set_path(r->path, "failed");
    return false;
}

void take_datagrams(KNetIceRtt* r)
{
    char buf[kMaxDatagram + 2];
    size_t len = 0;
    // The agent cuts datagrams to the given size, so one extra byte is allowed: a length of 160
    // shows that the datagram exceeded the limit of 159, and it is skipped.
    while (knet_ice_agent_recv(r->agent, buf, kMaxDatagram + 1, &len) == 0) {
        if (len == 0 || len > kMaxDatagram)
            continue;
        buf[len] = '\0';
        char* lines[3] = {buf, nullptr, nullptr};
        // Splits the text in place: "KNETIR1\nPING\n12345\n" gives "KNETIR1", "PING" and "12345".
        // A missing line stays null and the datagram is ignored below.
        for (int i = 1; i < 3; ++i) {
            char* nl = lines[i - 1] != nullptr ? std::strchr(lines[i - 1], '\n') : nullptr;
            if (nl != nullptr) {
                *nl = '\0';
                lines[i] = nl + 1;
            }
        }
        if (lines[2] != nullptr) {
            if (char* nl = std::strchr(lines[2], '\n'))
                *nl = '\0';
        }
        if (std::strcmp(lines[0], kMagicLine) != 0 || lines[1] == nullptr || lines[2] == nullptr)
            continue;
        if (std::strcmp(lines[1], "PING") == 0) {
            char pong[kMaxDatagram + 1];
            const int n = std::snprintf(pong, sizeof pong, "%s\nPONG\n%s\n", kMagicLine, lines[2]);
            // snprintf returns the length it needed, so a reply that would have been cut is not
            // sent.
            if (n > 0 && size_t(n) <= kMaxDatagram)
                knet_ice_agent_send(r->agent, pong, size_t(n));
        } else if (std::strcmp(lines[1], "PONG") == 0) {
            char* end = nullptr;
            const unsigned long long echo = std::strtoull(lines[2], &end, 10);
            const int64_t now = knet_os_monotonic_ms();
            // Rejects text without a number and timestamps later than the present. An echo of
            // 12345 received at 12390 gives 45 ms.
            if (end == lines[2] || int64_t(echo) > now)
                continue;
            const int64_t rtt = now - int64_t(echo);
            r->rtt_ms = int32_t(rtt > kMaxRttMs ? kMaxRttMs : rtt);
        }
    }
}

}  // namespace

int knet_ice_rtt_open(KNetIceRtt** rtt, const KNetIceConfig* config, KNetIceSignalFn signal_out, void* user)
{
    if (rtt == nullptr || config == nullptr)
        return -1;
    *rtt = nullptr;
    auto* r = new KNetIceRtt{};
    r->signal_out = signal_out;
    r->user = user;
    // For an offerer, signal_out can already run inside this function, before *rtt is set, so the
    // callback must not rely on the handle yet.
    r->agent = knet_ice_agent_create(config, signal_out, user);
    if (r->agent == nullptr || knet_ice_agent_start_gathering(r->agent) != 0) {
        knet_ice_agent_destroy(r->agent);
        delete r;
        return -1;
    }
    r->rtt_ms = -1;
    r->attempt_start_ms = knet_os_monotonic_ms();
    // The first ping is due immediately, so it goes out in the first pump that finds the agent
    // connected.
    r->next_ping_ms = r->attempt_start_ms;
    set_path(r->path, "pending");
    *rtt = r;
    return 0;
}

void knet_ice_rtt_push_signal(KNetIceRtt* rtt, const KNetIceSignal* signal)
{
    if (rtt != nullptr && signal != nullptr)
        knet_ice_agent_push_signal(rtt->agent, signal);
}

void knet_ice_rtt_pump(KNetIceRtt* rtt)
{
    if (rtt == nullptr)
        return;
    knet_ice_agent_poll(rtt->agent);
    if (!ready_or_fallback(rtt))
        return;
    char type[kPathChars];
    // The null buffers leave out the two addresses; only the path type is wanted.
    knet_ice_agent_selected_info(rtt->agent, type, sizeof type, nullptr, 0, nullptr, 0);
    if (type[0] != '\0')
        set_path(rtt->path, type);
    take_datagrams(rtt);
    const int64_t now = knet_os_monotonic_ms();
    if (now >= rtt->next_ping_ms) {
        char ping[kMaxDatagram + 1];
        const int n = std::snprintf(ping, sizeof ping, "%s\nPING\n%" PRId64 "\n", kMagicLine, now);
        if (n > 0)
            knet_ice_agent_send(rtt->agent, ping, size_t(n));
        rtt->next_ping_ms = now + kPingEveryMs;
    }
}

uint32_t knet_ice_rtt_state(const KNetIceRtt* rtt)
{
    return rtt != nullptr ? knet_ice_agent_state(rtt->agent) : 0;
}

int knet_ice_rtt_ms(const KNetIceRtt* rtt)
{
    return rtt != nullptr ? rtt->rtt_ms : -1;
}

void knet_ice_rtt_selected_path(const KNetIceRtt* rtt, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0)
        return;
    // A null handle reads as "none", and an open one that has no path yet as "pending".
    std::snprintf(buf, cap, "%s", rtt == nullptr ? "none" : rtt->path[0] != '\0' ? rtt->path : "pending");
}

void knet_ice_rtt_close(KNetIceRtt** rtt)
{
    if (rtt == nullptr || *rtt == nullptr)
        return;
    // Destroying the agent first stops its callbacks; the caller's handle is then cleared, so
    // closing twice does nothing.
    knet_ice_agent_destroy((*rtt)->agent);
    delete *rtt;
    *rtt = nullptr;
}
