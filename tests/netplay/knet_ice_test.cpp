// The ICE agent: its description and candidate rules, and two agents on 127.0.0.1 that exchange
// their signals, connect and pass datagrams, directly and (with a coturn the test starts) through a
// TURN relay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "netplay/knet/knet_ice.h"
#include "netplay/knet/knet_ice_rtt.h"
#include "netplay/knet/knet_session.h"
#include "netplay/knet/knet_session_record.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The input mixes the forms a description can arrive in: CRLF and bare LF endings, an indented
// line, a blank line, a candidate without its "a=" prefix, and a last line with no line ending. A
// line goes only if it is a candidate of another type than relay, so the host and srflx lines
// vanish while the blank line and the indentation stay.
TEST(KnetIceRules, StrippingKeepsOnlyRelayCandidates)
{
    const char* sdp = "m=application 0 ICE/0\r\na=ice-ufrag:abcd\r\n"
                      "a=candidate:1 1 UDP 2013266431 192.168.1.4 5000 typ host\r\n"
                      "  a=candidate:2 1 UDP 16777215 198.51.100.7 6000 typ relay raddr 0.0.0.0 rport 0\n"
                      "\n"
                      "candidate:3 1 UDP 1677721855 203.0.113.9 7000 typ srflx\r\n"
                      "a=ice-pwd:secret";
    char out[4096];
    ASSERT_TRUE(knet_ice_strip_non_relay(sdp, out, sizeof out));
    // Each kept line ends in a bare LF, including the last one, which had no ending in the input.
    EXPECT_STREQ(out, "m=application 0 ICE/0\na=ice-ufrag:abcd\n"
                      "  a=candidate:2 1 UDP 16777215 198.51.100.7 6000 typ relay raddr 0.0.0.0 rport 0\n\n"
                      "a=ice-pwd:secret\n");
    // 5000 characters can't fit the 4096-byte output, and the call must report that by returning
    // false.
    const std::string long_sdp(5000, 'x');
    EXPECT_FALSE(knet_ice_strip_non_relay(long_sdp.c_str(), out, sizeof out));
}

TEST(KnetIceRules, AddressClassesAndStateNames)
{
    const struct {
        const char* address;
        bool is_public;
    } cases[] = {{"203.0.113.9", true}, {"172.20.0.5", false}, {"172.32.0.1", true}, {"10.1.2.3", false},
                 {"127.0.0.1", false},  {"169.254.9.9", false}, {"192.168.0.1", false}, {"8.8.8.8", true},
                 {"256.1.1.1", false},  {"fe80::1", false},     {"1.2.3", false}};
    for (const auto& c : cases)
        EXPECT_EQ(knet_ice_address_is_public(c.address), c.is_public) << c.address;
    // The state numbers are written out here, so renumbering the states breaks this test; a number
    // with no state gives "unknown", not null.
    EXPECT_STREQ(knet_ice_state_name(3), "connected");
    EXPECT_STREQ(knet_ice_state_name(9), "unknown");
}

// An agent whose signals the test carries to its peer.
struct Side {
    KNetIceAgent* agent = nullptr;
    std::vector<KNetIceSignal> outbox;
    // The agent gets the Side's address as `user`, so a Side must stay where it is for as long as
    // its agent lives. The signal is copied into the outbox, which leaves it usable after the
    // callback returns.
    static void collect(const KNetIceSignal* s, void* user) { static_cast<Side*>(user)->outbox.push_back(*s); }
};

KNetIceConfig loopback_config(bool offerer)
{
    KNetIceConfig c{};
    c.bind_address = "127.0.0.1";
    c.offerer = offerer ? 1 : 0;
    return c;
}

// Moves every outgoing signal to the other side (local description and candidates become remote).
void carry(Side& from, Side& to)
{
    // Polled first, so that signals the agent hands out during the poll travel in this same pass.
    knet_ice_agent_poll(from.agent);
    // Taken by value, since the kind is rewritten for the receiver: what is local to one agent is
    // remote to the other. Signals of another kind pass through unchanged, in the order they were
    // collected.
    for (KNetIceSignal s : from.outbox) {
        if (s.kind == KNET_ICE_SIGNAL_LOCAL_DESCRIPTION)
            s.kind = KNET_ICE_SIGNAL_REMOTE_DESCRIPTION;
        else if (s.kind == KNET_ICE_SIGNAL_LOCAL_CANDIDATE)
            s.kind = KNET_ICE_SIGNAL_REMOTE_CANDIDATE;
        knet_ice_agent_push_signal(to.agent, &s);
    }
    // Without this the next pass would deliver the same signals again.
    from.outbox.clear();
}

bool connected(const KNetIceAgent* a)
{
    // Both states count because an agent can move on from connected to completed between two
    // looks; a test for connected alone could miss it.
    const uint32_t s = knet_ice_agent_state(a);
    return s == KNET_ICE_CONNECTED || s == KNET_ICE_COMPLETED;
}

// Carries signals both ways until both agents are connected, at most `limit`.
bool connect_pair(Side& a, Side& b, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The order helps the exchange along: whatever b produces in answer to a's signals can go
        // back in the same pass, when carry polls b.
        carry(a, b);
        carry(b, a);
        if (connected(a.agent) && connected(b.agent))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Waits for `count` datagrams at the agent, at most one second.
std::vector<std::string> receive(KNetIceAgent* a, size_t count)
{
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;  // a relayed datagram can take a while on a busy machine
    char buf[4096];
    // Ends early once `count` datagrams are in. On a timeout it returns the ones it has, so
    // callers compare the whole vector or its size and thereby notice a missing datagram.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        size_t len = 0;
        // Zero means a datagram was written to `buf`; with any other result the loop sleeps for a
        // moment and tries again.
        if (knet_ice_agent_recv(a, buf, sizeof buf, &len) == 0)
            got.emplace_back(buf, len);
        else
            std::this_thread::sleep_for(5ms);
    }
    return got;
}

// Takes a pair through its whole life: create, refuse an early send, gather, exchange signals,
// connect, send, then overfill the receive queue.
TEST(KnetIce, TwoAgentsConnectOverLoopbackAndPassDatagrams)
{
    Side host, guest;
    KNetIceConfig hc = loopback_config(true), gc = loopback_config(false);
    host.agent = knet_ice_agent_create(&hc, Side::collect, &host);
    guest.agent = knet_ice_agent_create(&gc, Side::collect, &guest);
    ASSERT_NE(host.agent, nullptr);
    ASSERT_NE(guest.agent, nullptr);
    EXPECT_EQ(knet_ice_agent_send(host.agent, "early", 5), -1);  // not connected yet
    ASSERT_EQ(knet_ice_agent_start_gathering(guest.agent), 0);  // waits for the host's description
    EXPECT_TRUE(guest.outbox.empty());
    ASSERT_EQ(knet_ice_agent_start_gathering(host.agent), 0);
    // The description arrives through the callback during start_gathering itself, before any poll.
    // The guest, as the answering side, has told nothing up to here.
    ASSERT_EQ(host.outbox.size(), 1u);
    EXPECT_EQ(host.outbox[0].kind, uint32_t(KNET_ICE_SIGNAL_LOCAL_DESCRIPTION));
    ASSERT_TRUE(connect_pair(host, guest, 10s)) << knet_ice_agent_state(host.agent) << " "
                                                << knet_ice_agent_state(guest.agent);

    EXPECT_EQ(knet_ice_agent_send(host.agent, "hello", 5), 5);
    EXPECT_EQ(receive(guest.agent, 1), std::vector<std::string>{"hello"});
    char type[16], local[96], remote[96];
    knet_ice_agent_selected_info(guest.agent, type, sizeof type, local, sizeof local, remote, sizeof remote);
    EXPECT_STREQ(type, "host");
    // rfind with position 0 is a prefix test: the port after the colon is picked at run time and
    // can't be compared.
    EXPECT_EQ(std::string(remote).rfind("127.0.0.1:", 0), 0u) << remote;
    // The only remote address is loopback, which the address rules above class as not public.
    EXPECT_EQ(knet_ice_agent_remote_only_private(guest.agent), 1);

    // A datagram over the queue's slot size is not queued; the 65th queued pushes out the first.
    const std::string big(2049, 'b');
    // The sender sees a full success, 2049 bytes; the size limit belongs to the receiving queue.
    EXPECT_EQ(knet_ice_agent_send(host.agent, big.data(), big.size()), int(big.size()));
    // Sends d0 to d64, which is 65 datagrams for a queue of 64, and reads none of them meanwhile.
    // The newest are kept: d0 is pushed out, and d1 to d64 remain.
    for (int i = 0; i < 65; ++i) {
        const std::string d = "d" + std::to_string(i);
        ASSERT_EQ(knet_ice_agent_send(host.agent, d.data(), d.size()), int(d.size()));
        std::this_thread::sleep_for(1ms);  // keep loopback delivery in order and unhurried
    }
    // All datagrams must have arrived before the first read. Reading sooner would take d0 out
    // while it is still queued, and the front would no longer be d1.
    std::this_thread::sleep_for(200ms);
    const std::vector<std::string> queued = receive(guest.agent, 64);
    ASSERT_EQ(queued.size(), 64u);
    EXPECT_EQ(queued.front(), "d1");
    EXPECT_EQ(queued.back(), "d64");
    knet_ice_agent_destroy(host.agent);
    knet_ice_agent_destroy(guest.agent);
}

// A round-trip probe whose signals the test carries to the other probe.
struct ProbeSide {
    KNetIceRtt* rtt = nullptr;
    std::vector<KNetIceSignal> outbox;
    static void collect(const KNetIceSignal* s, void* user) { static_cast<ProbeSide*>(user)->outbox.push_back(*s); }
    void carry_to(ProbeSide& to)
    {
        // Plays the part that the poll plays in carry: the probe does its work first, then its
        // signals are relabelled and passed on.
        knet_ice_rtt_pump(rtt);
        for (KNetIceSignal sig : outbox) {
            if (sig.kind == KNET_ICE_SIGNAL_LOCAL_DESCRIPTION)
                sig.kind = KNET_ICE_SIGNAL_REMOTE_DESCRIPTION;
            else if (sig.kind == KNET_ICE_SIGNAL_LOCAL_CANDIDATE)
                sig.kind = KNET_ICE_SIGNAL_REMOTE_CANDIDATE;
            knet_ice_rtt_push_signal(to.rtt, &sig);
        }
        outbox.clear();
    }
};

TEST(KnetIceRtt, TwoProbesMeasureTheRoundTripOverTheirPath)
{
    // A null probe is a valid argument to these three getters and gives fixed answers: path
    // "none", time -1, state 0.
    char path[16];
    knet_ice_rtt_selected_path(nullptr, path, sizeof path);
    EXPECT_STREQ(path, "none");
    EXPECT_EQ(knet_ice_rtt_ms(nullptr), -1);
    EXPECT_EQ(knet_ice_rtt_state(nullptr), 0u);

    ProbeSide host, guest;
    KNetIceConfig hc = loopback_config(true), gc = loopback_config(false);
    ASSERT_EQ(knet_ice_rtt_open(&host.rtt, &hc, ProbeSide::collect, &host), 0);
    ASSERT_EQ(knet_ice_rtt_open(&guest.rtt, &gc, ProbeSide::collect, &guest), 0);
    // An open probe that has not yet settled on a path says "pending", which sets it apart from no
    // probe at all.
    knet_ice_rtt_selected_path(guest.rtt, path, sizeof path);
    EXPECT_STREQ(path, "pending");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // -1 stands for no measurement yet, so the loop runs until both sides have one. Zero is a
    // valid result, as a loopback round trip can take less than a millisecond, hence the checks
    // for >= 0 below.
    while (std::chrono::steady_clock::now() < deadline &&
           (knet_ice_rtt_ms(host.rtt) < 0 || knet_ice_rtt_ms(guest.rtt) < 0)) {
        host.carry_to(guest);
        guest.carry_to(host);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(knet_ice_rtt_ms(host.rtt), 0);
    EXPECT_GE(knet_ice_rtt_ms(guest.rtt), 0);
    knet_ice_rtt_selected_path(host.rtt, path, sizeof path);
    EXPECT_STREQ(path, "host");
    // Close takes the address of the handle and sets it to null, as the last check confirms.
    knet_ice_rtt_close(&host.rtt);
    knet_ice_rtt_close(&guest.rtt);
    EXPECT_EQ(host.rtt, nullptr);
}

TEST(KnetIce, RelayRestartHappensOnceAndNeedsTurn)
{
    // Neither agent in this test gathers or connects, and no TURN server is started: only the
    // agent's own record of the relay fallback is tested. That is also why the signal callback can
    // be null.
    KNetIceConfig plain = loopback_config(false);
    KNetIceAgent* a = knet_ice_agent_create(&plain, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(knet_ice_agent_restart_force_relay(a), -1);  // no TURN server
    knet_ice_agent_destroy(a);

    KNetIceConfig with_turn = loopback_config(false);
    with_turn.turn_host = "127.0.0.1";
    with_turn.turn_user = "u";
    with_turn.turn_password = "p";
    a = knet_ice_agent_create(&with_turn, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(knet_ice_agent_has_turn(a), 1);
    // The first restart succeeds and sets both flags, force relay and fallback done; a second one
    // is refused with -1 even though TURN is still configured.
    EXPECT_EQ(knet_ice_agent_restart_force_relay(a), 0);
    EXPECT_EQ(knet_ice_agent_is_force_relay(a), 1);
    EXPECT_EQ(knet_ice_agent_relay_fallback_done(a), 1);
    EXPECT_EQ(knet_ice_agent_restart_force_relay(a), -1);
    knet_ice_agent_destroy(a);
}

// coturn on loopback for the relay test, ended by its PID.
class Turn {
public:
    bool start()
    {
        // Chosen before the fork, so that the child can pass it to turnserver and the parent can
        // report it through port().
        port_ = free_udp_port();
        const std::string db = (folder_.path() / "db").string(), log = (folder_.path() / "log").string();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string port = "--listening-port=" + std::to_string(port_);
            const std::string userdb = "--userdb=" + db, log_file = "--log-file=" + log;
            // Both relay addresses are on loopback, and coturn refuses loopback peers unless
            // --allow-loopback-peers is given. The user and password here must match those the
            // tests put in their configs.
            execlp("turnserver", "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", port.c_str(),
                   "--lt-cred-mech", "--user=corvane:secret", "--realm=corvane", "--no-tls", "--no-dtls", "--no-cli",
                   "--allow-loopback-peers", "--no-multicast-peers", userdb.c_str(), log_file.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if execlp fails, for instance when turnserver isn't installed. _exit
            // ends the child without running the exit handlers or flushing the stdio buffers it
            // inherited from the test.
            _exit(127);
        }
        // Ready once its log (coturn names the file with the date) lists its servers.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // waitpid with WNOHANG returns 0 while the child still runs, so a server that exits early
        // ends the wait at once instead of after ten seconds. A failed fork leaves pid_ at -1 and
        // skips the loop.
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline && waitpid(pid_, nullptr, WNOHANG) == 0) {
            for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
                if (entry.path().filename().string().rfind("log", 0) == 0 &&
                    corvane_test::TempFolder::read(entry.path()).find("Total General servers") != std::string::npos)
                    return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    ~Turn()
    {
        // The guard matters: kill with -1 would signal every process the user may signal. The
        // blocking waitpid makes sure the server has gone before folder_, which holds its files,
        // is destroyed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    uint16_t port() const { return port_; }

private:
    static uint16_t free_udp_port()
    {
        // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back. The
        // socket is closed before returning because turnserver has to bind the same port itself.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }
    corvane_test::TempFolder folder_{"corvane_turn"};
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

TEST(KnetIce, ForcedRelayConnectsThroughTurnAndSignalsOnlyRelayCandidates)
{
    Turn turn;
    ASSERT_TRUE(turn.start());
    Side host, guest;
    KNetIceConfig c = loopback_config(true);
    c.turn_host = "127.0.0.1";
    c.turn_port = turn.port();
    c.turn_user = "corvane";
    c.turn_password = "secret";
    c.force_relay = 1;
    // The guest uses the same server and login; only the role differs, since one side must offer
    // and the other answer.
    KNetIceConfig gc = c;
    gc.offerer = 0;
    host.agent = knet_ice_agent_create(&c, Side::collect, &host);
    guest.agent = knet_ice_agent_create(&gc, Side::collect, &guest);
    ASSERT_NE(host.agent, nullptr);
    ASSERT_NE(guest.agent, nullptr);
    ASSERT_EQ(knet_ice_agent_start_gathering(guest.agent), 0);
    ASSERT_EQ(knet_ice_agent_start_gathering(host.agent), 0);
    // Every candidate the sides tell each other is a relay candidate.
    std::vector<std::string> told;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && !(connected(host.agent) && connected(guest.agent))) {
        // The texts are noted before carry runs, because carry empties the outboxes.
        for (Side* s : {&host, &guest}) {
            knet_ice_agent_poll(s->agent);
            for (const KNetIceSignal& sig : s->outbox)
                told.emplace_back(sig.text);
        }
        carry(host, guest);
        carry(guest, host);
        std::this_thread::sleep_for(10ms);
    }
    // The loop also ends at its deadline, so the connection has to be checked again here.
    ASSERT_TRUE(connected(host.agent) && connected(guest.agent));
    for (const std::string& text : told)
        EXPECT_EQ(text.find(" typ host"), std::string::npos) << text;
    char type[16];
    knet_ice_agent_selected_info(host.agent, type, sizeof type, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(type, "relay");
    EXPECT_EQ(knet_ice_agent_send(host.agent, "via relay", 9), 9);
    EXPECT_EQ(receive(guest.agent, 1), std::vector<std::string>{"via relay"});
    knet_ice_agent_destroy(host.agent);
    knet_ice_agent_destroy(guest.agent);
}

// Two sessions over ICE in one process, their signals carried by the test as the lobby would.
struct IceSeat {
    KNetSession* session = nullptr;
    std::vector<KNetIceSignal> outbox;
    static void sample(uint32_t tick, KNetInputFrame* out, void*)
    {
        out->length = 1;
        // Only the low byte of the tick is kept: tick 257 gives payload 1.
        out->payload[0] = uint8_t(tick);
    }
    static void publish(uint32_t, const KNetInputFrame*, uint8_t, void*) {}
    static void signal(const KNetIceSignal* s, void* user) { static_cast<IceSeat*>(user)->outbox.push_back(*s); }
    void create(uint8_t slot)
    {
        const KNetSessionConfig cfg{2, slot, 2, 3, 1, KNET_MAGIC, 0};
        // The seat passes itself as `user` for the callbacks, so it must not be moved or copied
        // once created; a copy would also destroy the same session twice.
        const KNetSessionCallbacks cb{&IceSeat::sample, &IceSeat::publish, nullptr, this, &IceSeat::signal};
        session = knet_session_create(&cfg, &cb);
    }
    // The session is destroyed while the outbox still exists, as members go only after the
    // destructor's body.
    ~IceSeat() { knet_session_destroy(session); }
};

// Carries the seat's signals to the other; `keep` decides which candidate lines survive.
void carry_session(IceSeat& from, IceSeat& to, bool (*keep)(const IceSeat& from, const std::string& line))
{
    // Unlike carry, this doesn't drive the sender; run_until_running pumps both sessions
    // beforehand.
    for (KNetIceSignal sig : from.outbox) {
        std::string text = sig.text;
        if (sig.kind == KNET_ICE_SIGNAL_LOCAL_DESCRIPTION) {
            std::string kept;
            size_t at = 0;
            while (at < text.size()) {
                // The last line may lack a newline: find then gives npos, min turns that into the
                // text's size, and `at` moves past the end. For "a\nb" the lines are "a" (0 to 1)
                // and "b" (2 to 3), and the rebuilt text is "a\nb\n".
                const size_t end = std::min(text.find('\n', at), text.size());
                const std::string line = text.substr(at, end - at);
                // `keep` is asked about candidate lines only; the ufrag, password and other lines
                // always pass, as the agents can't pair without them.
                if (line.find("candidate:") == std::string::npos || keep(from, line))
                    kept += line + "\n";
                at = end + 1;
            }
            std::snprintf(sig.text, sizeof sig.text, "%s", kept.c_str());
            sig.kind = KNET_ICE_SIGNAL_REMOTE_DESCRIPTION;
        } else if (sig.kind == KNET_ICE_SIGNAL_LOCAL_CANDIDATE) {
            // A refused candidate is lost for good, not held back: the outbox is cleared below.
            if (!keep(from, text))
                continue;
            sig.kind = KNET_ICE_SIGNAL_REMOTE_CANDIDATE;
        }
        knet_session_push_signal(to.session, &sig);
    }
    from.outbox.clear();
}

bool run_until_running(IceSeat& a, IceSeat& b, bool (*keep)(const IceSeat&, const std::string&),
                       std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Both sessions are pumped before either outbox is carried, so signals raised in this pass
        // go out in it.
        knet_session_pump(a.session);
        knet_session_pump(b.session);
        carry_session(a, b, keep);
        carry_session(b, a, keep);
        if (knet_session_is_running(a.session) && knet_session_is_running(b.session))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool every_line(const IceSeat&, const std::string&) { return true; }
bool relay_lines_once_forced(const IceSeat& from, const std::string& line)
{
    // `from` is the sending seat, so each side's candidates start to pass when its own agent has
    // switched to the relay. Needs a session whose ICE has been started, since `ice` is read from
    // it.
    return knet_ice_agent_is_force_relay(from.session->ice) && line.find(" typ relay") != std::string::npos;
}

TEST(KnetIceSession, TwoSessionsReachTheMatchOverIce)
{
    IceSeat host, guest;
    host.create(0);
    guest.create(1);
    KNetIceConfig hc = loopback_config(true), gc = loopback_config(false);
    // The guest starts first but answers only, so its state is still 0 below until the host's
    // description is carried over.
    ASSERT_EQ(knet_session_start_ice(guest.session, &gc), 0);
    ASSERT_EQ(knet_session_start_ice(host.session, &hc), 0);
    EXPECT_EQ(knet_session_ice_state(guest.session), 0u);
    ASSERT_TRUE(run_until_running(host, guest, every_line, 15s));
    KNetSessionStats stats;
    knet_session_get_stats(host.session, &stats);
    EXPECT_STREQ(stats.path, "host");
    EXPECT_EQ(std::string(stats.remote_selected).rfind("127.0.0.1:", 0), 0u);
}

// The direct path never forms (the test carries no candidate at all until the agents force the
// relay): both sessions fall back onto the TURN relay within the fall-back time and start the match.
TEST(KnetIceSession, ACutDirectPathFallsBackToTheRelay)
{
    // Declared before the seats, so it is destroyed after them and the server outlives the
    // sessions that use it.
    Turn turn;
    ASSERT_TRUE(turn.start());
    // Shortens the fall-back time to 2000 ms, set before either session is created; the 2s check
    // below is the same figure.
    setenv("KNET_ICE_RELAY_FALLBACK_MS", "2000", 1);
    IceSeat host, guest;
    host.create(0);
    guest.create(1);
    KNetIceConfig hc = loopback_config(true);
    hc.turn_host = "127.0.0.1";
    hc.turn_port = turn.port();
    hc.turn_user = "corvane";
    hc.turn_password = "secret";
    KNetIceConfig gc = hc;
    gc.offerer = 0;
    ASSERT_EQ(knet_session_start_ice(guest.session, &gc), 0);
    ASSERT_EQ(knet_session_start_ice(host.session, &hc), 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_until_running(host, guest, relay_lines_once_forced, 30s));
    // No candidate gets across before an agent forces the relay, so a sooner start would mean that
    // the fall-back didn't wait its time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(knet_ice_agent_relay_fallback_done(host.session->ice), 1);
    KNetSessionStats stats;
    knet_session_get_stats(guest.session, &stats);
    EXPECT_STREQ(stats.path, "relay");
    // The environment belongs to the whole process, and the short time would otherwise carry over
    // to tests that run later.
    unsetenv("KNET_ICE_RELAY_FALLBACK_MS");
}

}  // namespace
