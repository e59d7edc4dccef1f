// A session over ICE: the agent and its transport hooks, the move to HELLO once ICE completes, the
// fall-back onto the TURN relay while the match is being set up, and the path in the statistics.
#include "netplay/knet/knet_session_ice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/knet/knet_session_ice_internal.h"
#include "netplay/knet/knet_session_record.h"

namespace {

// Relay fall-back limits in milliseconds: (default, lowest, highest) accepted from the environment.
struct Limit {
    const char* name;
    int64_t fallback, low, high;
};
inline constexpr Limit kFallbackLimit = {"KNET_ICE_RELAY_FALLBACK_MS", 5000, 2000, 60000};
inline constexpr Limit kPrivateLimit = {"KNET_ICE_RELAY_PRIVATE_MS", 2500, 1000, 30000};
inline constexpr Limit kDeadLimit = {"KNET_ICE_RELAY_DEAD_MS", 6000, 2000, 30000};
inline constexpr size_t kPathChars = 16;

// Read on every check: a base-10 value inside the range, else the default.
int64_t limit_ms(const Limit& l)
{
    // A value outside the range gives the default and is not clamped: "1500" for kFallbackLimit
    // lies below 2000 and yields 5000. Text without digits or with anything after them also yields
    // the default, because strtoll then leaves end on a character that is not the terminator.
    const char* text = std::getenv(l.name);
    if (text == nullptr || text[0] == '\0')
        return l.fallback;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    return *end == '\0' && v >= l.low && v <= l.high ? v : l.fallback;
}

bool fallback_disabled()
{
    // Just the first character counts: unset, empty or "0..." leaves the fall-back on, and any
    // other text, even "no", turns it off.
    const char* text = std::getenv("KNET_ICE_NO_RELAY_FALLBACK");
    return text != nullptr && text[0] != '\0' && text[0] != '0';
}

int agent_send(void* agent, const void* data, size_t len)
{
    return knet_ice_agent_send(static_cast<KNetIceAgent*>(agent), data, len);
}

int agent_recv(void* agent, void* buf, size_t cap)
{
    // The transport hook reports a byte count, so a non-zero result from the agent becomes 0,
    // which ends the pump's receive loop like an empty queue.
    size_t len = 0;
    return knet_ice_agent_recv(static_cast<KNetIceAgent*>(agent), buf, cap, &len) == 0 ? int(len) : 0;
}

void forward_signal(const KNetIceSignal* signal, void* user)
{
    // `user` is the session given to knet_ice_agent_create, so the session has to outlive its
    // agent. Without a signal_out callback the signal is dropped.
    KNetSession* s = static_cast<KNetSession*>(user);
    if (s->callbacks.signal_out != nullptr)
        s->callbacks.signal_out(signal, s->callbacks.user_data);
}

void relay_fallback_check(KNetSession* s, int64_t now)
{
    // Decides from the agent's state and the time spent whether to restart it with the relay
    // forced. The agent must exist, which knet_session_ice_service checks first.
    KNetIceAgent* a = s->ice;
    if (knet_ice_agent_relay_fallback_done(a) || knet_ice_agent_is_force_relay(a) || !knet_ice_agent_has_turn(a) ||
        fallback_disabled())
        return;
    const int64_t fallback = limit_ms(kFallbackLimit);
    // The shorter wait for private-only remotes can't exceed the general one: with the fall-back
    // set to 2000 and the private limit at its default 2500, early becomes 2000.
    const int64_t early = std::min(limit_ms(kPrivateLimit), fallback);
    const int64_t dead = limit_ms(kDeadLimit);
    const int64_t elapsed = now > s->ice_start ? now - s->ice_start : 0;
    const uint32_t state = knet_ice_agent_state(a);
    const bool only_private = knet_ice_agent_remote_only_private(a) != 0;
    bool fall_back = false;
    if (state == KNET_ICE_FAILED) {
        fall_back = true;
    } else if (state == KNET_ICE_CONNECTED || state == KNET_ICE_COMPLETED) {
        // A direct path can be selected and still carry nothing. It counts as dead once no
        // datagram was accepted for `dead` ms after completion: completed at 10000 with the
        // default 6000, it is given up at 16000. A path that is already a relay is kept, since a
        // restart would only lead to another relay.
        char type[kPathChars];
        knet_ice_agent_selected_info(a, type, sizeof type, nullptr, 0, nullptr, 0);
        fall_back = s->accepted_datagrams == 0 && s->ice_connected != 0 && now - s->ice_connected >= dead &&
                    type[0] != '\0' && std::strcmp(type, "relay") != 0;
    } else {
        // Still connecting: with the defaults the agent gets 5000 ms, or 2500 ms while the remote
        // side has shown nothing but private addresses.
        fall_back = (only_private && elapsed >= early) || elapsed >= fallback;
    }
    if (!fall_back)
        return;
    if (only_private)
        std::fprintf(stderr,
                     "knet_ice: TURN fallback with RFC1918-only remotes so far — restarting force_relay so both sides "
                     "can gather typ relay (early=%llums stall=%llums)\n",
                     static_cast<unsigned long long>(early), static_cast<unsigned long long>(fallback));
    else
        std::fprintf(stderr, "knet_ice: TURN fallback after host/STUN stall (%llums) — restarting force_relay\n",
                     static_cast<unsigned long long>(fallback));
    // The session returns to ICE connecting and its clocks restart, so HELLO waits for the new
    // agent run to complete and the dead-path timer doesn't count from the old one. If the restart
    // fails, these fields stay as they were.
    if (knet_ice_agent_restart_force_relay(a) == 0) {
        s->ice_start = now;
        s->ice_connected = 0;
        s->state = KNET_STATE_ICE_CONNECTING;
    }
}

}  // namespace

int knet_session_start_ice(KNetSession* s, const KNetIceConfig* ice_config)
{
    if (s == nullptr || ice_config == nullptr)
        return -1;
    // The old agent goes first, while the transport still says ICE, so that release also unhooks
    // the transport from it.
    knet_session_ice_release(s);
    s->ice = knet_ice_agent_create(ice_config, forward_signal, s);
    if (s->ice == nullptr)
        return -1;
    knet_transport_shutdown(&s->transport);
    s->transport.mode = KNET_TRANSPORT_ICE;
    s->transport.ice_send = agent_send;
    s->transport.ice_recv = agent_recv;
    s->transport.ice_agent = s->ice;
    s->ice_start = knet_session_now(s);
    s->ice_connected = 0;
    s->state = KNET_STATE_ICE_CONNECTING;
    // When gathering fails, the new agent and the ICE transport stay in place until the next start
    // or knet_session_ice_release.
    return knet_ice_agent_start_gathering(s->ice) == 0 ? 0 : -1;
}

void knet_session_push_signal(KNetSession* s, const KNetIceSignal* signal)
{
    if (s != nullptr && s->ice != nullptr)
        knet_ice_agent_push_signal(s->ice, signal);
}

uint32_t knet_session_ice_state(const KNetSession* s) { return s != nullptr ? knet_ice_agent_state(s->ice) : 0; }

void knet_session_ice_service(KNetSession* s)
{
    if (s->ice == nullptr)
        return;
    const int64_t now = knet_session_now(s);
    // The check comes before the poll, so a restarted agent is polled in the same pump. A running
    // match is left on its path.
    if (s->state != KNET_STATE_RUNNING)
        relay_fallback_check(s, now);
    knet_ice_agent_poll(s->ice);
    // CONNECTED is not enough to leave this state, only COMPLETED is. A last_hello of 0 makes the
    // handshake's HELLO due at once, and ice_connected avoids 0 because 0 means not yet connected.
    if (s->state == KNET_STATE_ICE_CONNECTING && knet_ice_agent_state(s->ice) == KNET_ICE_COMPLETED) {
        s->state = KNET_STATE_HELLO;
        s->last_hello = 0;
        if (s->ice_connected == 0)
            s->ice_connected = now != 0 ? now : 1;
    }
}

void knet_session_ice_stats(KNetSession* s, KNetSessionStats* st)
{
    if (s->ice == nullptr) {
        std::snprintf(st->path, sizeof st->path, "%s", "lan");
        return;
    }
    st->ice_state = knet_ice_agent_state(s->ice);
    char type[kPathChars];
    knet_ice_agent_selected_info(s->ice, type, sizeof type, st->local_selected, sizeof st->local_selected, st->remote_selected,
                                 sizeof st->remote_selected);
    const bool connected = st->ice_state == KNET_ICE_CONNECTED || st->ice_state == KNET_ICE_COMPLETED;
    // Failure wins over a selected type; "pending" shows only while nothing is selected and the
    // agent isn't connected; otherwise the candidate type itself is the path.
    const char* path = st->ice_state == KNET_ICE_FAILED ? "failed" : !connected && type[0] == '\0' ? "pending" : type;
    std::snprintf(st->path, sizeof st->path, "%s", path);
}

void knet_session_ice_release(KNetSession* s)
{
    if (s->ice == nullptr)
        return;
    // The transport holds the agent's pointer and hooks, so it is shut down before the agent is
    // destroyed. Clearing s->ice then makes a second release do nothing.
    if (s->transport.mode == KNET_TRANSPORT_ICE)
        knet_transport_shutdown(&s->transport);
    knet_ice_agent_destroy(s->ice);
    s->ice = nullptr;
}
