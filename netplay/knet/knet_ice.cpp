/*
 * Runs one ICE negotiation for an owner that polls. The ICE layer's callbacks only store state,
 * candidate lines and datagrams under a lock; knet_ice_agent_poll later turns the stored lines
 * into outgoing signals, and knet_ice_agent_recv hands out the datagrams. Signals from the peer
 * enter through knet_ice_agent_push_signal, which sets the remote description, adds candidates or
 * changes the role. An offerer gathers at once, while the other side holds back until a remote
 * description arrives. A restart destroys the platform agent, clears the attempt's state and
 * builds a new agent from the kept configuration, so the KNetIceAgent pointer stays valid
 * throughout.
 */
#include "netplay/knet/knet_ice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ice_agent.h"

namespace {

inline constexpr uint16_t kDefaultPort = 3478;
inline constexpr size_t kRecvSlots = 64, kDatagramBytes = 2048;
inline constexpr size_t kCandidateSlots = 32, kCandidateChars = 280;
inline constexpr size_t kDescriptionBytes = 4096, kSelectedBytes = 512;
inline constexpr size_t kStunHostChars = 128, kTurnHostChars = 128, kTurnUserChars = 192, kTurnPasswordChars = 128;
inline constexpr size_t kBindChars = 64, kAddressFieldChars = 127;
inline constexpr int kAddressField = 5;  // the candidate line's field that holds the address
inline constexpr char kRelayType[] = " typ relay";

// A text copied into a fixed field, cut to fit.
template <size_t N>
void set_text(char (&field)[N], const char* text)
{
    // A null text counts as empty, and memcpy still gets a valid pointer for its zero bytes. One
    // byte stays reserved for the terminator: a 130-character host in a 128-byte field keeps its
    // first 127 characters.
    const size_t n = text != nullptr ? std::min(std::strlen(text), N - 1) : 0;
    std::memcpy(field, text != nullptr ? text : "", n);
    field[n] = '\0';
}

bool is_relay_line(const char* line) { return std::strstr(line, kRelayType) != nullptr; }

}  // namespace

struct KNetIceAgent {
    platform::IceAgent* ice = nullptr;
    // Guards state, local_gathering_done and the two queues, which the ICE thread fills while the
    // owner reads them. It is not recursive, so no code may call back into the agent's locking
    // functions while holding it.
    std::mutex lock;
    KNetIceSignalFn signal_out = nullptr;
    void* user = nullptr;
    uint32_t state = 0;
    uint32_t local_gathering_done = 0;
    // A ring of datagrams: recv_read is the oldest slot, recv_write the next one to fill, and
    // recv_count tells a full ring from an empty one, since both have equal indices.
    char recv_data[kRecvSlots][kDatagramBytes];
    uint64_t recv_len[kRecvSlots];
    uint32_t recv_read = 0, recv_write = 0, recv_count = 0;
    // The same kind of ring for local candidate lines, waiting for the owner's next poll.
    char candidates[kCandidateSlots][kCandidateChars];
    uint32_t cand_read = 0, cand_write = 0, cand_count = 0;
    char stun_host[kStunHostChars], turn_host[kTurnHostChars], turn_user[kTurnUserChars],
        turn_password[kTurnPasswordChars];
    char bind_address[kBindChars];
    uint16_t stun_port = 0, turn_port = 0, local_port = 0;
    // gather_pending records a gathering request that came before this side was allowed to gather.
    // relay_fallback_done survives reset_attempt, so the switch to the relay happens at most once
    // per agent.
    uint32_t has_turn = 0, offerer = 0, gathered = 0, gather_pending = 0, pair_logged = 0, force_relay = 0,
             relay_fallback_done = 0, remote_description_set = 0;
    // Count the separately signaled remote candidates of this attempt; candidates embedded in a
    // remote description are not counted.
    uint32_t remote_seen = 0, remote_public = 0;
};

namespace {

void selected_pair_log(KNetIceAgent* a);

// The ICE layer's callbacks, on its own thread.
void on_agent_state_changed(int state, void* user)
{
    KNetIceAgent* a = static_cast<KNetIceAgent*>(user);
    // Only 1 to 5 pass through as they are; another value, such as 7, is stored as 0, idle.
    const uint32_t stored = state >= int(KNET_ICE_GATHERING) && state <= int(KNET_ICE_FAILED) ? uint32_t(state) : 0;
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->state = stored;
    }
    // The lock is released by now, so the calls into the ICE layer made while logging do not run
    // under it.
    if (stored == KNET_ICE_CONNECTED || stored == KNET_ICE_COMPLETED)
        selected_pair_log(a);
    else if (stored == KNET_ICE_FAILED)
        std::fprintf(stderr, "knet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

void on_candidate(const char* line, void* user)
{
    KNetIceAgent* a = static_cast<KNetIceAgent*>(user);
    // In relay mode the ICE layer may still report host candidates; dropping them here keeps them
    // out of the queue and so from being signaled. This reads force_relay without the lock, so the
    // flag may change only while no ICE agent exists.
    if (line == nullptr || line[0] == '\0' || (a->force_relay != 0 && !is_relay_line(line)))
        return;
    std::lock_guard<std::mutex> hold(a->lock);
    // When the ring is full the oldest line gives way: with 32 lines waiting, the 33rd moves
    // cand_read on by one and takes the slot that this frees.
    if (a->cand_count == kCandidateSlots) {
        a->cand_read = (a->cand_read + 1) % kCandidateSlots;
        --a->cand_count;
    }
    set_text(a->candidates[a->cand_write], line);
    a->cand_write = (a->cand_write + 1) % kCandidateSlots;
    ++a->cand_count;
}

void on_gathering_done(void* user)
{
    KNetIceAgent* a = static_cast<KNetIceAgent*>(user);
    std::lock_guard<std::mutex> hold(a->lock);
    a->local_gathering_done = 1;
}

void on_recv(const char* data, size_t len, void* user)
{
    KNetIceAgent* a = static_cast<KNetIceAgent*>(user);
    // A datagram that is empty or larger than a slot is dropped whole rather than cut.
    if (len == 0 || len > kDatagramBytes)
        return;
    std::lock_guard<std::mutex> hold(a->lock);
    // A slow reader loses the oldest datagrams, not the newest: the 65th unread one overwrites the
    // first. The ICE thread therefore never waits for the owner to drain the queue.
    if (a->recv_count == kRecvSlots) {
        a->recv_read = (a->recv_read + 1) % kRecvSlots;
        --a->recv_count;
    }
    std::memcpy(a->recv_data[a->recv_write], data, len);
    a->recv_len[a->recv_write] = len;
    a->recv_write = (a->recv_write + 1) % kRecvSlots;
    ++a->recv_count;
}

bool make_ice(KNetIceAgent* a)
{
    platform::IceAgentConfig c;
    // STUN is left out in relay mode, so no server-reflexive address is asked for that could not
    // be used anyway.
    if (a->stun_host[0] != '\0' && a->force_relay == 0) {
        c.stun_host = a->stun_host;
        c.stun_port = a->stun_port;
    }
    if (a->has_turn != 0) {
        c.turn_host = a->turn_host;
        c.turn_port = a->turn_port;
        c.turn_user = a->turn_user;
        c.turn_password = a->turn_password;
    }
    c.bind_address = a->bind_address;
    c.local_port = a->local_port;
    c.controlling = a->offerer != 0;
    // The callbacks receive this object as their user pointer, so it must outlive the platform
    // agent.
    c.callbacks = {on_agent_state_changed, on_candidate, on_gathering_done, on_recv, a};
    a->ice = platform::ice_agent_create(c);
    return a->ice != nullptr;
}

void emit(KNetIceAgent* a, uint32_t kind, const char* text)
{
    if (a->signal_out == nullptr)
        return;
    KNetIceSignal signal{};
    signal.kind = kind;
    // The text is cut to the signal's fixed field, and the signal lives on the stack, so the
    // receiver must copy what it wants to keep after the callback returns.
    set_text(signal.text, text);
    a->signal_out(&signal, a->user);
}

int gather_now(KNetIceAgent* a)
{
    // Gathering runs once per attempt; a repeated request succeeds without sending a second
    // description. Only reset_attempt clears the flag.
    if (a->gathered != 0)
        return 0;
    if (platform::ice_agent_gather(a->ice) != 0)
        return -1;
    a->gathered = 1;
    a->gather_pending = 0;
    // These buffers are shared by all agents, so gathering must not run on two threads at once,
    // even for different agents.
    static char s_description[kDescriptionBytes];
    static char s_stripped[kDescriptionBytes];
    // Gathering has already started at this point, so a missing description does not turn the
    // result into a failure; there is just nothing to signal.
    if (platform::ice_agent_local_description(a->ice, s_description, sizeof s_description) != 0)
        return 0;
    const char* text = s_description;
    if (a->force_relay != 0 && knet_ice_strip_non_relay(s_description, s_stripped, sizeof s_stripped))
        text = s_stripped;
    emit(a, KNET_ICE_SIGNAL_LOCAL_DESCRIPTION, text);
    return 0;
}

// Drops the ICE layer's agent and everything of its attempt; the configuration stays.
void reset_attempt(KNetIceAgent* a)
{
    // The platform agent goes first and without the lock held: its callbacks take the same lock,
    // so waiting for its thread while holding it could deadlock. Clearing afterwards also means
    // that no late callback can refill the queues with data from the old attempt.
    platform::ice_agent_destroy(a->ice);
    a->ice = nullptr;
    std::lock_guard<std::mutex> hold(a->lock);
    a->state = 0;
    a->local_gathering_done = 0;
    a->recv_read = a->recv_write = a->recv_count = 0;
    a->cand_read = a->cand_write = a->cand_count = 0;
    // With remote_description_set cleared, a side that is not the offerer waits for a fresh
    // description before it gathers again.
    a->gathered = a->gather_pending = a->pair_logged = a->remote_description_set = 0;
    a->remote_seen = a->remote_public = 0;
}

const char* line_type(const char* line)
{
    static const char* const kTypes[] = {"relay", "srflx", "prflx", "host"};
    for (const char* type : kTypes)
        if (std::strstr(line, (std::string(" typ ") + type).c_str()) != nullptr)
            return type;
    return "unknown";
}

// The path type of the selected pair: relay when either side is, else the remote line's type (the
// local one when the remote line names none); "unknown" without a selection.
const char* path_type(const char* local, const char* remote)
{
    if (local[0] == '\0')
        return "unknown";
    const char* local_type = line_type(local);
    if (remote[0] == '\0')
        return local_type;
    const char* remote_type = line_type(remote);
    if (std::strcmp(local_type, "relay") == 0 || std::strcmp(remote_type, "relay") == 0)
        return "relay";
    // With a local host line and a remote srflx line the result is "srflx"; with the remote type
    // unrecognized it is "host".
    return std::strcmp(remote_type, "unknown") != 0 ? remote_type : local_type;
}

void selected_pair_log(KNetIceAgent* a)
{
    // A path may report connected and then completed; the flag keeps the pair from being logged
    // twice in one attempt.
    if (a->pair_logged != 0 || a->ice == nullptr)
        return;
    a->pair_logged = 1;
    char local[kSelectedBytes] = "", remote[kSelectedBytes] = "";
    platform::ice_agent_selected_candidates(a->ice, local, sizeof local, remote, sizeof remote);
    std::fprintf(stderr, "knet_ice: selected candidates\n  local:  %s\n  remote: %s\n", local[0] ? local : "(none)",
                 remote[0] ? remote : "(none)");
    const char* lt = local[0] ? line_type(local) : "unknown";
    const char* rt = remote[0] ? line_type(remote) : "unknown";
    if (a->force_relay != 0 && !(std::strcmp(lt, "relay") == 0 && std::strcmp(rt, "relay") == 0))
        std::fprintf(stderr,
                     "knet_ice: force_relay but pair is local=%s remote=%s (libjuice still gathers local host; "
                     "non-relay was stripped from signaled SDP/trickle)\n",
                     lt, rt);
    char local_addr[kSelectedBytes] = "", remote_addr[kSelectedBytes] = "";
    if (platform::ice_agent_selected_addresses(a->ice, local_addr, sizeof local_addr, remote_addr, sizeof remote_addr) == 0)
        std::fprintf(stderr, "knet_ice: selected addresses local=%s remote=%s\n", local_addr[0] ? local_addr : "(none)",
                     remote_addr[0] ? remote_addr : "(none)");
}

// The fifth space- or tab-separated field of a candidate line, after "a=" and "candidate:".
bool candidate_address(const char* line, char* out, size_t cap)
{
    const char* p = line;
    if (std::strncmp(p, "a=", 2) == 0)
        p += 2;
    if (std::strncmp(p, "candidate:", 10) == 0)
        p += 10;
    for (int field = 1;; ++field) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // A line with fewer than five fields ends here and yields no address, leaving out
        // untouched.
        if (*p == '\0')
            return false;
        const char* end = p;
        while (*end != '\0' && *end != ' ' && *end != '\t')
            ++end;
        if (field == kAddressField) {
            const size_t n = std::min(size_t(end - p), std::min(cap - 1, kAddressFieldChars));
            std::memcpy(out, p, n);
            out[n] = '\0';
            return true;
        }
        p = end;
    }
}

void add_remote_candidate(KNetIceAgent* a, const char* line)
{
    // In relay mode non-relay candidates are ignored before counting, so remote_seen covers only
    // lines that were passed on to the ICE layer.
    if (a->ice == nullptr || line[0] == '\0' || (a->force_relay != 0 && !is_relay_line(line)))
        return;
    ++a->remote_seen;
    char address[kAddressFieldChars + 1];
    if (candidate_address(line, address, sizeof address) && knet_ice_address_is_public(address))
        ++a->remote_public;
    platform::ice_agent_add_remote_candidate(a->ice, line);
}

void set_remote_description(KNetIceAgent* a, const char* text)
{
    if (text[0] == '\0')
        return;
    // This has to be read before reset_attempt clears the flag. A second description within one
    // attempt is taken as the peer starting over, and the existing agent is replaced.
    const bool restarted = a->remote_description_set != 0;
    if (restarted) {
        // The peer restarted its ICE: follow it onto the relay when we can. The old agent's thread
        // is stopped before the flags it reads change.
        const bool adopt = a->has_turn != 0 && a->force_relay == 0;
        reset_attempt(a);
        if (adopt) {
            // Setting both flags lets this side follow the peer once.
            // knet_ice_agent_restart_force_relay then refuses, so the two sides cannot keep
            // restarting each other.
            a->force_relay = 1;
            a->relay_fallback_done = 1;
            std::fprintf(stderr, "knet_ice: peer ICE restart — adopting force_relay\n");
        }
        if (!make_ice(a))
            return;
    }
    if (a->ice == nullptr)
        return;
    static char s_stripped[kDescriptionBytes];
    const char* description = text;
    if (a->force_relay != 0 && knet_ice_strip_non_relay(text, s_stripped, sizeof s_stripped))
        description = s_stripped;
    // A rejected description leaves remote_description_set at 0, so the next one is treated as a
    // first description and not as a restart.
    if (platform::ice_agent_set_remote_description(a->ice, description) != 0)
        return;
    a->remote_description_set = 1;
    // After the peer's restart this side gathers again whatever its role: the new agent's
    // description must reach the peer, or the restarted path never forms.
    if (a->gather_pending != 0 || a->offerer == 0 || restarted)
        gather_now(a);
}

}  // namespace

// Copies the text line by line, leaving out candidate lines without the relay type and keeping all
// others, blank ones included. CR, LF and CRLF endings all become a single LF, and a last line
// without an ending gains one.
bool knet_ice_strip_non_relay(const char* sdp, char* out, size_t cap)
{
    size_t used = 0;
    const char* p = sdp;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '\r' && *end != '\n')
            ++end;
        const std::string line(p, end);
        const size_t first = line.find_first_not_of(" \t");
        const std::string trimmed = first == std::string::npos ? std::string() : line.substr(first);
        const bool candidate = trimmed.rfind("a=candidate:", 0) == 0 || trimmed.rfind("candidate:", 0) == 0;
        if (!candidate || line.find(kRelayType) != std::string::npos) {
            // Room is needed for the line, its newline and the final terminator: a 10-character
            // line fits an empty buffer of 12 bytes but not one of 11. On false, out holds an
            // unterminated part and must not be used.
            if (used + line.size() + 1 + 1 > cap)
                return false;
            std::memcpy(out + used, line.data(), line.size());
            used += line.size();
            out[used++] = '\n';
        }
        p = end;
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
    }
    out[used] = '\0';
    return true;
}

bool knet_ice_address_is_public(const char* address)
{
    unsigned parts[4];
    char rest = 0;
    if (std::sscanf(address, "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &rest) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 255)
            return false;
    const unsigned a = parts[0], b = parts[1];
    const bool private_range = a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
                               (a == 192 && b == 168);
    return !private_range;
}

KNetIceAgent* knet_ice_agent_create(const KNetIceConfig* config, KNetIceSignalFn signal_out, void* user)
{
    if (config == nullptr)
        return nullptr;
    KNetIceAgent* a = new KNetIceAgent;
    a->signal_out = signal_out;
    a->user = user;
    set_text(a->stun_host, config->stun_host);
    set_text(a->turn_host, config->turn_host);
    set_text(a->turn_user, config->turn_user);
    set_text(a->turn_password, config->turn_password);
    set_text(a->bind_address, config->bind_address);
    a->stun_port = config->stun_port != 0 ? config->stun_port : kDefaultPort;
    a->turn_port = config->turn_port != 0 ? config->turn_port : kDefaultPort;
    a->local_port = config->local_port;
    // All three texts are required; with one of them empty the agent runs without TURN, and the
    // relay fallback is refused later.
    a->has_turn = a->turn_host[0] != '\0' && a->turn_user[0] != '\0' && a->turn_password[0] != '\0' ? 1 : 0;
    a->offerer = config->offerer != 0 ? 1 : 0;
    a->force_relay = config->force_relay != 0 ? 1 : 0;
    if (!make_ice(a)) {
        delete a;
        return nullptr;
    }
    if (a->force_relay != 0)
        std::fprintf(stderr, a->has_turn != 0
                                 ? "knet_ice: force_relay — strip non-relay from SDP/trickle (no STUN/srflx; libjuice may "
                                   "still gather local host)\n"
                                 : "knet_ice: force_relay set but no TURN server in KNetIceConfig — agent created without "
                                   "relay\n");
    return a;
}

void knet_ice_agent_destroy(KNetIceAgent* a)
{
    if (a == nullptr)
        return;
    // The platform agent is destroyed before the memory its callbacks write to is freed. A null
    // agent is accepted.
    platform::ice_agent_destroy(a->ice);
    delete a;
}

int knet_ice_agent_start_gathering(KNetIceAgent* a)
{
    if (a == nullptr || a->ice == nullptr)
        return -1;
    // Without the offerer role there is nothing to answer yet. The request is remembered and
    // reported as success, and set_remote_description or a change to the offerer role carries it
    // out.
    if (a->offerer == 0 && a->remote_description_set == 0) {
        a->gather_pending = 1;
        return 0;
    }
    return gather_now(a);
}

void knet_ice_agent_push_signal(KNetIceAgent* a, const KNetIceSignal* signal)
{
    if (a == nullptr || signal == nullptr)
        return;
    char text[KNET_ICE_SIGNAL_TEXT];
    set_text(text, signal->text);
    switch (signal->kind) {
    case KNET_ICE_SIGNAL_REMOTE_DESCRIPTION: set_remote_description(a, text); break;
    case KNET_ICE_SIGNAL_REMOTE_CANDIDATE: add_remote_candidate(a, text); break;
    case KNET_ICE_SIGNAL_GATHERING_DONE:
        if (a->ice != nullptr)
            platform::ice_agent_set_remote_gathering_done(a->ice);
        break;
    case KNET_ICE_SIGNAL_OFFERER: {
        const uint32_t was = a->offerer;
        a->offerer = signal->flag != 0 ? 1 : 0;
        if (a->ice != nullptr)
            platform::ice_agent_set_controlling(a->ice, a->offerer != 0);
        // A new offerer will not be sent a description first, so gathering that was waiting for
        // one starts now.
        if (was == 0 && a->offerer != 0 && a->gather_pending != 0)
            gather_now(a);
        break;
    }
    default: break;
    }
}

void knet_ice_agent_poll(KNetIceAgent* a)
{
    if (a == nullptr)
        return;
    static char s_lines[kCandidateSlots][kCandidateChars];
    uint32_t n = 0, done = 0;
    {
        // The lines are copied out under the lock and emitted after it is released, so the signal
        // callback may call functions that take the lock, such as knet_ice_agent_state.
        std::lock_guard<std::mutex> hold(a->lock);
        for (; a->cand_count > 0; --a->cand_count, ++n) {
            std::memcpy(s_lines[n], a->candidates[a->cand_read], kCandidateChars);
            a->cand_read = (a->cand_read + 1) % kCandidateSlots;
        }
        // The flag is taken in the same locked step as the lines and emitted after them, so the
        // peer does not hear that gathering is done before the candidates queued ahead of it.
        // Clearing it makes the signal go out once.
        done = a->local_gathering_done;
        a->local_gathering_done = 0;
    }
    for (uint32_t i = 0; i < n; ++i)
        emit(a, KNET_ICE_SIGNAL_LOCAL_CANDIDATE, s_lines[i]);
    if (done != 0)
        emit(a, KNET_ICE_SIGNAL_GATHERING_DONE, "");
}

int knet_ice_agent_send(KNetIceAgent* a, const void* data, size_t len)
{
    if (a == nullptr || a->ice == nullptr)
        return -1;
    const uint32_t state = knet_ice_agent_state(a);
    // Data is refused until a pair is connected. The result is the full length or -1, never a
    // partial count.
    if (state != KNET_ICE_CONNECTED && state != KNET_ICE_COMPLETED)
        return -1;
    return platform::ice_agent_send(a->ice, static_cast<const char*>(data), len) == int(len) ? int(len) : -1;
}

int knet_ice_agent_recv(KNetIceAgent* a, void* buf, size_t cap, size_t* len)
{
    if (len != nullptr)
        *len = 0;
    if (a == nullptr)
        return -1;
    std::lock_guard<std::mutex> hold(a->lock);
    if (a->recv_count == 0)
        return -1;
    // A datagram longer than the buffer is cut to cap and its rest is lost, since the slot is
    // released either way. The return value is 0 for a datagram and -1 for an empty queue.
    const size_t n = std::min<size_t>(a->recv_len[a->recv_read], cap);
    std::memcpy(buf, a->recv_data[a->recv_read], n);
    a->recv_read = (a->recv_read + 1) % kRecvSlots;
    --a->recv_count;
    if (len != nullptr)
        *len = n;
    return 0;
}

uint32_t knet_ice_agent_state(const KNetIceAgent* a)
{
    if (a == nullptr)
        return 0;
    // Locking changes the mutex, so the const has to be cast away; the agent's data is only read.
    std::lock_guard<std::mutex> hold(const_cast<KNetIceAgent*>(a)->lock);
    return a->state;
}

void knet_ice_agent_selected_info(KNetIceAgent* a, char* type_buf, size_t type_cap, char* local_buf,
                                  size_t local_cap, char* remote_buf, size_t remote_cap)
{
    // A null or zero-sized buffer is skipped, so a caller can ask for just some of the three
    // texts; the others are cut to fit and terminated.
    const auto put = [](char* buf, size_t cap, const char* text) {
        if (buf == nullptr || cap == 0)
            return;
        const size_t n = std::min(std::strlen(text), cap - 1);
        std::memcpy(buf, text, n);
        buf[n] = '\0';
    };
    if (a == nullptr || a->ice == nullptr) {
        put(type_buf, type_cap, "");
        put(local_buf, local_cap, "");
        put(remote_buf, remote_cap, "");
        return;
    }
    char local[kSelectedBytes] = "", remote[kSelectedBytes] = "";
    platform::ice_agent_selected_candidates(a->ice, local, sizeof local, remote, sizeof remote);
    put(type_buf, type_cap, path_type(local, remote));
    char local_addr[kSelectedBytes] = "", remote_addr[kSelectedBytes] = "";
    platform::ice_agent_selected_addresses(a->ice, local_addr, sizeof local_addr, remote_addr, sizeof remote_addr);
    put(local_buf, local_cap, local_addr);
    put(remote_buf, remote_cap, remote_addr);
}

int knet_ice_agent_has_turn(const KNetIceAgent* a) { return a != nullptr && a->has_turn != 0; }
int knet_ice_agent_is_force_relay(const KNetIceAgent* a) { return a != nullptr && a->force_relay != 0; }
int knet_ice_agent_relay_fallback_done(const KNetIceAgent* a) { return a != nullptr && a->relay_fallback_done != 0; }

void knet_ice_agent_mark_relay_fallback_done(KNetIceAgent* a)
{
    if (a != nullptr)
        a->relay_fallback_done = 1;
}

int knet_ice_agent_remote_only_private(const KNetIceAgent* a)
{
    // True once candidates have arrived and none had a public IPv4 address; before the first
    // candidate it is false. Host names and IPv6 addresses count as not public here.
    return a != nullptr && a->remote_seen > 0 && a->remote_public == 0;
}

int knet_ice_agent_restart_force_relay(KNetIceAgent* a)
{
    // Refused without TURN or after an earlier fallback, and the running attempt is then left
    // untouched.
    if (a == nullptr || a->has_turn == 0 || a->relay_fallback_done != 0)
        return -1;
    // The old agent must be gone before force_relay changes, because on_candidate reads that flag
    // without the lock.
    reset_attempt(a);
    a->force_relay = 1;
    a->relay_fallback_done = 1;
    std::fprintf(stderr, "knet_ice: auto TURN fallback — restarting ICE with force_relay (STUN/host path failed or "
                         "stalled)\n");
    if (!make_ice(a))
        return -1;
    // reset_attempt has cleared the remote description, so a side that is not the offerer waits
    // here for the peer's new one.
    if (a->offerer == 0 && a->remote_description_set == 0) {
        a->gather_pending = 1;
        return 0;
    }
    return gather_now(a);
}

uint32_t knet_ice_signal_kind_received(uint32_t sent_kind)
{
    // Kind 1 arrives as 2 and kind 3 as 4; kinds 5 and 6 pass unchanged.
    if (sent_kind == KNET_ICE_SIGNAL_LOCAL_DESCRIPTION)
        return KNET_ICE_SIGNAL_REMOTE_DESCRIPTION;
    if (sent_kind == KNET_ICE_SIGNAL_LOCAL_CANDIDATE)
        return KNET_ICE_SIGNAL_REMOTE_CANDIDATE;
    return sent_kind;
}

const char* knet_ice_state_name(uint32_t state)
{
    // The order follows the KNetIceState values, which serve as indices; 6 and above give
    // "unknown".
    static const char* const kNames[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    return state < std::size(kNames) ? kNames[state] : "unknown";
}
