// The lobby client against a lobby server of the test's own on 127.0.0.1: the URL, the opening
// handshake and its checks, the queue before the upgrade, messages both ways, TLS with a certificate
// made here, and host advertising with a STUN server of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "netplay/knet/knet_addr.h"
#include "netplay/knet/knet_rtt_probe.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "tests/netplay/knet_fake_stun.h"
#include "tests/netplay/lobby_fake_server.h"
#include "tests/support/temp_folder.h"

namespace {

using lobby_test::FakeLobbyServer;
using lobby_test::pump_until;
using lobby_test::TestCertificate;

// The client under test is one process-wide object, visible here as g_lc, so whatever a test
// leaves connected or set would carry over into the next. The fixture therefore resets it on both
// sides of a test.
class LobbyNet : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_lobby_disconnect();
        // The cleared values have visible defaults that later tests compare against: the name is
        // sent as "Guest", the game name as an empty string and the version as "0.0.0".
        psx_lobby_set_display_name("");
        psx_lobby_set_game_identity(nullptr, nullptr);
    }
    void TearDown() override
    {
        psx_lobby_disconnect();
        ::unsetenv("SSL_CERT_FILE");
    }

    static std::string url(const FakeLobbyServer& s, const char* scheme = "ws://", const char* host = "127.0.0.1")
    {
        return std::string(scheme) + host + ":" + std::to_string(s.port()) + "/";
    }

    // Connects, answers the upgrade correctly and waits until the connection is open.
    static bool open(FakeLobbyServer& server)
    {
        // The client sends its request without being pumped, so the server can read it first. An
        // empty request means that none arrived.
        if (psx_lobby_connect(url(server).c_str()) != 0 || server.request().empty())
            return false;
        // Opening has two stages: psx_lobby_connected() turns 1 when the pump takes over the
        // socket, and ws_open turns 1 once the upgrade answer has been accepted.
        if (!pump_until([] { return psx_lobby_connected() == 1; }))
            return false;
        server.send_raw(server.accept_reply());
        return pump_until([] { return g_lc.ws_open == 1; });
    }
};

TEST_F(LobbyNet, TheUrlGivesHostPortAndPath)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
        uint32_t secure;
    };
    const Case cases[] = {
        {"ws://127.0.0.2:9000/lobby", "127.0.0.2", 9000, "/lobby", 0},
        {"127.0.0.2", "127.0.0.2", 8765, "/", 0},
        {"ws://[::1]:9000/x", "[::1]:9000", 8765, "/x", 0},
        {"wss://127.0.0.2/secure", "127.0.0.2", 443, "/secure", 1},
    };
    for (const Case& c : cases) {
        // Connect returns 0 once the attempt has begun, not when it succeeds, so the rows need no
        // server. The URL fields are already filled in at that point and can be compared at once.
        ASSERT_EQ(psx_lobby_connect(c.url), 0) << c.url;
        EXPECT_STREQ(g_lc.url_host, c.host) << c.url;
        EXPECT_EQ(g_lc.url_port, c.port) << c.url;
        EXPECT_STREQ(g_lc.url_path, c.path) << c.url;
        EXPECT_EQ(g_lc.url_secure, c.secure) << c.url;
        // A second connect while the first is under way does nothing.
        EXPECT_EQ(psx_lobby_connect("ws://127.0.0.3:1/"), 0);
        EXPECT_STREQ(g_lc.url_host, c.host);
        // Ends the attempt, because the next row's connect would otherwise be ignored like the one
        // above.
        psx_lobby_disconnect();
    }
    EXPECT_EQ(psx_lobby_connect("ws://:9000/"), -1);
    // The environment's URL (read once per process) stands in for a null one.
    ::setenv("PSX_NET_LOBBY_URL", "ws://127.0.0.9:1234/env", 1);
    // The variable must be set before anything in this process asks for the default URL, since
    // that first reading is kept. A test that passed a null URL earlier would break these lines,
    // and unsetting the variable afterwards does not bring the built-in default back.
    EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.9:1234/env");
    ASSERT_EQ(psx_lobby_connect(nullptr), 0);
    EXPECT_STREQ(g_lc.url_host, "127.0.0.9");
    EXPECT_EQ(g_lc.url_port, 1234);
    psx_lobby_disconnect();
    ::unsetenv("PSX_NET_LOBBY_URL");
}

TEST_F(LobbyNet, TheOpeningRequestNamesThePathHostAndAFreshKey)
{
    FakeLobbyServer server;
    ASSERT_EQ(psx_lobby_connect(("ws://127.0.0.1:" + std::to_string(server.port()) + "/lobby?x=1").c_str()), 0);
    const std::string& req = server.request();
    // The query string must stay part of the path. rfind with position 0 can match at the very
    // start and nowhere else, so it serves as a prefix test here and below.
    EXPECT_EQ(req.rfind("GET /lobby?x=1 HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_EQ(server.request_header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.request_header("Sec-WebSocket-Version"), "13");
    const std::string key = server.request_header("Sec-WebSocket-Key");
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.substr(22), "==");
}

TEST_F(LobbyNet, ADisconnectMakesTheWorkersSocketStale)
{
    FakeLobbyServer server;
    // There is no pump between connect and disconnect, so the disconnect falls while the attempt
    // is still marked as under way.
    ASSERT_EQ(psx_lobby_connect(url(server).c_str()), 0);
    EXPECT_EQ(psx_lobby_connecting(), 1);
    psx_lobby_disconnect();
    // The worker either stops before its request or finishes; its socket is never taken over.
    server.request();
    EXPECT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }));
    // The condition is never true, so this pumps for the whole time limit. It gives a socket that
    // arrives late the chance to be taken over by mistake before the checks below.
    pump_until([] { return false; }, 100);
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_EQ(g_lc.sock, -1);
}

TEST_F(LobbyNet, RequestsBeforeTheUpgradeGoOutInOrderAndANinthIsRefused)
{
    FakeLobbyServer server;
    ASSERT_EQ(psx_lobby_connect(url(server).c_str()), 0);
    ASSERT_FALSE(server.request().empty());
    // Without a socket a request is refused outright, not queued; queueing starts once connected
    // is 1, even though the upgrade is still unanswered.
    EXPECT_EQ(psx_lobby_join("early", nullptr, nullptr), -1);  // not connected yet
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(psx_lobby_join(("L" + std::to_string(i)).c_str(), "pw", nullptr), 0);
    EXPECT_EQ(psx_lobby_join("L8", nullptr, nullptr), -1);
    // The credentials request uses the same full queue. Its refusal must leave turn_pending at 0,
    // or the client would be waiting for the answer to a request that was never sent.
    EXPECT_EQ(psx_lobby_request_turn_credentials(), -1);
    EXPECT_EQ(g_lc.turn_pending, 0u);
    server.send_raw(server.accept_reply());
    ASSERT_TRUE(pump_until([] { return g_lc.ws_open == 1; }));
    // The L0 to L7 joins come out in the order they were made, and the refused L8 leaves no gap or
    // trace among them.
    for (int i = 0; i < 8; ++i) {
        const std::string msg = server.read_text();
        EXPECT_NE(msg.find("\"lobby_id\":\"L" + std::to_string(i) + "\""), std::string::npos) << msg;
        if (i == 0) {
            // The fixture cleared the name and the identity and the last join argument was null,
            // so comparing the whole message pins the default of every such field.
            EXPECT_EQ(msg, R"({"op":"join","lobby_id":"L0","password":"pw","guest_bind":"0.0.0.0:7778",)"
                           R"("display_name":"Guest","game_name":"","game_version":"0.0.0","disc_fp":""})");
        }
    }
}

TEST_F(LobbyNet, TheUpgradeAnswerIsCheckedByStatusAndAcceptValue)
{
    struct Case {
        const char* what;
        int reply;  // 0 correct, 1 status 403, 2 a wrong accept value, 3 no accept header
        bool open;
    };
    const Case cases[] = {
        {"correct, split in two", 0, true},
        {"403", 1, false},
        {"wrong accept value", 2, false},
        {"no accept value", 3, false},
    };
    for (const Case& c : cases) {
        FakeLobbyServer server;
        // A name set beforehand shows that a failed handshake drops the connection but not the
        // player's identity.
        psx_lobby_set_display_name("Keeps");
        ASSERT_EQ(psx_lobby_connect(url(server).c_str()), 0);
        ASSERT_FALSE(server.request().empty());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        std::string reply = server.accept_reply();
        // The 403 answer has 101 in another header, so a search of the whole answer for that
        // number would wrongly accept it.
        if (c.reply == 1)
            reply = "HTTP/1.1 403 Forbidden\r\nX-Note: 101\r\n\r\n";
        else if (c.reply == 2)
            reply = server.accept_reply("dGhlIHNhbXBsZSBub25jZQ==");
        else if (c.reply == 3)
            reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
        // Holds back the last three bytes, so the blank line that ends the headers is incomplete
        // after the first part.
        const size_t half = reply.size() - 3;
        server.send_raw(reply.substr(0, half));
        pump_until([] { return false; }, 100);
        // Half an answer decides nothing: even the 403 row is still connected here, because the
        // client judges the headers only when they are complete.
        EXPECT_EQ(g_lc.ws_open, 0u) << c.what;
        EXPECT_EQ(psx_lobby_connected(), 1) << c.what;
        server.send_raw(reply.substr(half));
        // Waits for either outcome, so a wrong one shows up in the checks below instead of as a
        // timeout.
        pump_until([] { return g_lc.ws_open == 1 || psx_lobby_connected() == 0; });
        EXPECT_EQ(g_lc.ws_open, c.open ? 1u : 0u) << c.what;
        EXPECT_EQ(psx_lobby_connected(), c.open ? 1 : 0) << c.what;
        EXPECT_STREQ(psx_lobby_display_name(), "Keeps");
        psx_lobby_disconnect();
    }
}

TEST_F(LobbyNet, ServerMessagesAreHandledAndRepliesFollowOnTheNextPump)
{
    FakeLobbyServer server;
    psx_lobby_set_display_name("Ann");
    psx_lobby_set_game_identity("G", "1.0.0");
    ASSERT_TRUE(open(server));
    ::testing::internal::CaptureStderr();
    // Two frames in one send, a ping between them.
    server.send_raw(FakeLobbyServer::frame(R"({"op":"welcome","player_id":"p-1"})") + FakeLobbyServer::frame("", 9) +
                    FakeLobbyServer::frame(R"({"op":"lobby_list","lobbies":[]})"));
    ASSERT_TRUE(pump_until([] { return std::string(psx_lobby_player_id()) == "p-1"; }));
    // Handling the welcome queues three requests but does not send them in the same pump; the next
    // pump writes them.
    EXPECT_EQ(g_lc.send_count, 3);
    psx_lobby_pump();
    // The hello is there because a name was set. Without one, as in the tests further down, the
    // welcome is followed by the list and the credentials request alone.
    EXPECT_EQ(server.read_text(), R"({"op":"hello","display_name":"Ann"})");
    EXPECT_EQ(server.read_text(), R"({"op":"list","game_name":"G","game_version":"1.0.0"})");
    EXPECT_EQ(server.read_text(), R"({"op":"get_turn_credentials"})");
    EXPECT_EQ(g_lc.turn_pending, 1u);

    // Credentials with a short life are always asked for again; long-lived ones only near their end.
    server.send_frame(R"({"op":"turn_credentials","ok":true,"turn_host":"t","username":"u","password":"s3cr3t-turn","ttl_secs":30})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_turn_credentials()->valid == 1; }));
    // With 30 seconds of life the credentials count as nearly used up from the start, so a new
    // request goes out although they are still valid.
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    psx_lobby_pump();
    EXPECT_EQ(server.read_text(), R"({"op":"get_turn_credentials"})");
    server.send_frame(R"({"op":"turn_credentials","ok":true,"turn_host":"t","username":"u","password":"s3cr3t-turn","ttl_secs":3600})");
    ASSERT_TRUE(pump_until([] { return g_lc.turn.ttl_secs == 3600; }));
    // Returns 0 without queueing anything: success here means that usable credentials are held,
    // not that a request was made.
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(g_lc.send_count, 0);
    // Moving the time of receipt back stands in for waiting. 3600 - 3500 leaves 100 seconds, which
    // is still enough; 45 more leaves 55, which is not, so the limit for renewal lies between the
    // two.
    g_lc.turn_received_at -= 3500;  // 100 s left
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(g_lc.send_count, 0);
    g_lc.turn_received_at -= 45;  // 55 s left
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    EXPECT_EQ(g_lc.send_count, 1);

    ASSERT_EQ(psx_lobby_join("L", "s3cr3t-room", nullptr), 0);  // flushes the waiting request first
    EXPECT_EQ(server.read_text(), R"({"op":"get_turn_credentials"})");
    EXPECT_NE(server.read_text().find("s3cr3t-room"), std::string::npos);
    // Secrets cross only the connection, never the log.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Shows that the capture did pick up the client's log; without it the next check would also
    // pass on an empty log. Both passwords begin with s3cr3t, so that one search covers the TURN
    // and the room password.
    EXPECT_NE(log.find("turn_credentials ok"), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;

    // A close frame ends the connection; the identity stays.
    server.send_frame("", 8);
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
    EXPECT_STREQ(psx_lobby_display_name(), "Ann");
    EXPECT_STREQ(psx_lobby_game_version(), "1.0.0");
    // The player id was given by the server for this connection, so it goes with it, while the
    // name and the version belong to the client.
    EXPECT_STREQ(psx_lobby_player_id(), "");
    EXPECT_TRUE(server.client_closed());
}

TEST_F(LobbyNet, TheHostsRoomRequestsAreWrittenAsTheServerExpects)
{
    FakeLobbyServer server;
    ASSERT_TRUE(open(server));
    EXPECT_EQ(psx_lobby_kick(1), -1);  // not in a lobby
    server.send_frame(R"({"op":"welcome","player_id":"me"})");
    ASSERT_TRUE(pump_until([] { return std::string(psx_lobby_player_id()) == "me"; }));
    psx_lobby_pump();
    // Takes these off the stream, so that the first message read in the loop below belongs to the
    // first row.
    for (int i = 0; i < 2; ++i)
        server.read_text();  // the list and the credentials request
    // The client becomes host because slot 0 holds the id that the welcome gave it; without that
    // welcome there would be nothing to match.
    server.send_frame(R"({"op":"created","lobby_id":"L","slots":[{"slot":0,"player_id":"me"},{"slot":1,"player_id":"g"}]})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_is_host() == 1; }));
    const PsxLobbyBiosOffer offer{1, 1, 1, 1};
    psx_lobby_set_bios_offer(&offer);
    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    caps.aspect_num = 16;
    caps.aspect_den = 9;
    lobby_copy(caps.language, sizeof caps.language, "fr");
    // One row is one request made on the shared connection, so the order matters: leave has to
    // come near the end, as the kick after it must be refused. If a refused row did send
    // something, the next row that reads would find the wrong message.
    struct Case {
        const char* what;
        std::function<int()> request;
        int rc;
        std::string expect;  // the start of the message; empty: nothing is sent
    };
    const std::vector<Case> cases = {
        {"ready with the offer", [] { return psx_lobby_set_ready(1); }, 0,
         R"({"op":"set_ready","ready":true,"bios_offer":{"v":1,"prefer":"openbios","can_openbios":true,"can_scph1001":true}})"},
        {"kick", [] { return psx_lobby_kick(1); }, 0, R"({"op":"kick","slot":1})"},
        {"kick outside the seats", [] { return psx_lobby_kick(8); }, -1, ""},
        {"move", [] { return psx_lobby_move_member(1, 3); }, 0, R"({"op":"move","from_slot":1,"to_slot":3})"},
        {"move onto itself", [] { return psx_lobby_move_member(2, 2); }, -1, ""},
        {"settings", [&] { return psx_lobby_set_match_caps(&caps); }, 0,
         R"({"op":"set_match_caps","match_caps":{"v":1,"aspect_num":16,"aspect_den":9,)"},
        {"start settles the session BIOS", [&] { return psx_lobby_request_start(&caps); }, 0, R"({"op":"start","match_caps":{"v":1,)"},
        {"signal", [] { return psx_lobby_send_signal(3, 1, "a=candidate \"x\""); }, 0,
         R"({"op":"signal","lobby_id":"L","to_player_id":"","type":3,"flag":1,"text":"a=candidate \"x\""})"},
        {"leave", [] { return psx_lobby_leave(); }, 0, R"({"op":"leave"})"},
        {"kick after leaving", [] { return psx_lobby_kick(1); }, -1, ""},
    };
    std::string start_message;
    for (const Case& c : cases) {
        EXPECT_EQ(c.request(), c.rc) << c.what;
        if (c.expect.empty())
            continue;
        const std::string msg = server.read_text();
        EXPECT_EQ(msg.rfind(c.expect, 0), 0u) << c.what << ": " << msg;
        // Kept aside because the prefix check stops before the end of the message, where the
        // language and the BIOS settled from the host's offer are written.
        if (msg.rfind(R"({"op":"start")", 0) == 0)
            start_message = msg;
    }
    EXPECT_NE(start_message.find(R"("language":"fr","session_bios":"openbios"})"), std::string::npos) << start_message;
    // The server has not answered the leave, so the client gives up its place in the lobby on its
    // own when it sends the request.
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
}

TEST_F(LobbyNet, SecureLobbiesNeedATrustedCertificate)
{
    corvane_test::TempFolder folder("lobby_tls");
    // The server presents the first certificate in all rows. What changes is the one the client is
    // told to trust through SSL_CERT_FILE and the host name it dials.
    TestCertificate trusted(folder.path(), "trusted"), stranger(folder.path(), "stranger");
    struct Case {
        const char* what;
        const TestCertificate* trust;
        const char* host;
        bool open;
    };
    // The last row trusts the right certificate and reaches the same server, but by address. It
    // must fail because the certificate was made for localhost, so both the signature and the name
    // are checked.
    const Case cases[] = {
        {"trusted", &trusted, "localhost", true},
        {"signed by another", &stranger, "localhost", false},
        {"trusted but for another name", &trusted, "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        ::setenv("SSL_CERT_FILE", c.trust->cert_path.c_str(), 1);
        FakeLobbyServer server(&trusted);
        ASSERT_EQ(psx_lobby_connect(url(server, "wss://", c.host).c_str()), 0) << c.what;
        const std::string req = server.request();
        if (!c.open) {
            // An empty request shows that the client checks the certificate before it writes
            // anything, so a rejected server does not even see the path or the key.
            EXPECT_TRUE(req.empty()) << c.what;
            EXPECT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; })) << c.what;
            EXPECT_EQ(psx_lobby_connected(), 0) << c.what;
            continue;
        }
        ASSERT_FALSE(req.empty());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        server.send_raw(server.accept_reply());
        ASSERT_TRUE(pump_until([] { return g_lc.ws_open == 1; }));
        server.send_frame(R"({"op":"welcome","player_id":"secure"})");
        ASSERT_TRUE(pump_until([] { return std::string(psx_lobby_player_id()) == "secure"; }));
        psx_lobby_pump();
        EXPECT_EQ(server.read_text(), R"({"op":"list","game_name":"","game_version":"0.0.0"})");
        EXPECT_EQ(server.read_text(), R"({"op":"get_turn_credentials"})");
        ASSERT_EQ(psx_lobby_join("L", "hunter2", nullptr), 0);
        // The server reads the password after decryption, which shows that joins use the same TLS
        // connection as the handshake.
        EXPECT_NE(server.read_text().find("\"password\":\"hunter2\""), std::string::npos);
        psx_lobby_disconnect();
    }
}

TEST_F(LobbyNet, ANewHostAdvertisesItsEndpoint)
{
    const int port = knet_udp_find_free_port(47000, 64);
    ASSERT_GT(port, 0);
    // The port was free a moment ago and is the one the host will give out as its own.
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* what;
        bool turn_first;
        std::string server_endpoint;
        std::string advertised;
        bool waits;
    };
    // In the first row the server already reports the loopback address, and the client repeats it
    // after giving credentials time to arrive. In the second the server reports none, and the
    // address comes from the STUN answer.
    const Case cases[] = {
        {"a loopback endpoint without STUN, after the wait for credentials", false, bind, bind, true},
        {"the lobby's STUN server at once when credentials are held", true, "", "203.0.113.9:4242", false},
    };
    for (const Case& c : cases) {
        FakeLobbyServer server;
        ASSERT_TRUE(open(server)) << c.what;
        FakeStunServer stun(FakeStunServer::kForeignThenGood);
        // The credentials must be in before the lobby is created, since they carry the STUN
        // server's address and port and make the wait unnecessary.
        if (c.turn_first) {
            server.send_frame(R"({"op":"turn_credentials","ok":true,"stun_host":"127.0.0.1","stun_port":)" +
                              std::to_string(bound_port(stun.s)) +
                              R"(,"turn_host":"127.0.0.1","username":"u","password":"p"})");
            ASSERT_TRUE(pump_until([] { return psx_lobby_turn_credentials()->valid == 1; }));
        }
        ASSERT_EQ(psx_lobby_create("Room", "G", "1", nullptr, bind.c_str(), nullptr), 0);
        EXPECT_EQ(server.read_text().rfind(R"({"op":"create","name":"Room","game_name":"G","game_version":"1",)"
                                           R"("password":"","max_slots":2,"host_bind":")" + bind + "\"",
                                           0),
                  0u);
        server.send_frame(R"({"op":"created","lobby_id":"L1","host_endpoint":")" + c.server_endpoint + "\"}");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(pump_until([] { return g_host_adv_state == 2; })) << c.what;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(server.read_text(), R"({"op":"set_host_endpoint","host_endpoint":")" + c.advertised + "\"}") << c.what;
        // Checks both directions at once: the first row must take at least 450 ms and the second
        // less. A second row slowed to 450 ms by a busy machine would fail here.
        EXPECT_EQ(waited >= std::chrono::milliseconds(450), c.waits) << c.what;
        // The STUN server runs in both rows, but the first never tells the client about it, so a
        // request there would mean the client had found it some other way.
        EXPECT_EQ(stun.requests.load() > 0, c.turn_first) << c.what;
        psx_lobby_disconnect();
    }
}

// A UDP probe on 127.0.0.1 that answers the client's pings while the test pumps it.
struct Responder {
    // Stays null when the probe cannot be opened. A constructor cannot stop the test, so the tests
    // check this before they use the responder.
    KNetRttProbe* probe = nullptr;
    explicit Responder(int from_port)
    {
        knet_rtt_probe_open(&probe, ("127.0.0.1:" + std::to_string(knet_udp_find_free_port(from_port, 64))).c_str());
    }
    ~Responder() { knet_rtt_probe_close(&probe); }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(knet_rtt_probe_local_port(probe)); }
    // The pump does the answering; the round trip it may report is of no interest on this side and
    // is dropped.
    void answer()
    {
        int rtt = -1;
        knet_rtt_probe_pump(probe, &rtt);
    }
};

// A lobby list of `count` lobbies with long names and four LAN endpoints each, as a busy server sends it.
std::string long_lobby_list(int count)
{
    std::string list = R"({"op":"lobby_list","lobbies":[)";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The number goes into the id, the name and the port, so entries can be told apart: lobby
        // 12 gets the id lobby-12-0123456789abcdef and the port 712. The comma goes before all but
        // the first entry.
        list += (i ? "," : "") + std::string(R"({"lobby_id":"lobby-)") + n + R"(-0123456789abcdef","name":"Evening league room )" +
                n + R"( - all welcome, bring snacks","game_name":"G","game_version":"1.0.0","player_count":1,"max_slots":4,)"
                R"("has_password":false,"host_endpoint":"203.0.113.7:7)" + n +
                R"(","lan_endpoints":["192.168.1.20:7777","10.0.0.20:7777","172.16.0.20:7777","192.168.50.20:7777"]})";
    }
    return list + "]}";
}

TEST_F(LobbyNet, AFullLobbyListArrivesWholeAndOnlyAFrameBeyondTheBoundEndsTheLink)
{
    FakeLobbyServer server;
    psx_lobby_set_game_identity("G", "1.0.0");
    ASSERT_TRUE(open(server));
    const struct {
        int lobbies;
        int listed;
    } cases[] = {{17, 17}, {PSX_LOBBY_MAX_LIST, PSX_LOBBY_MAX_LIST}, {PSX_LOBBY_MAX_LIST + 8, PSX_LOBBY_MAX_LIST}};
    for (const auto& c : cases) {
        const std::string list = long_lobby_list(c.lobbies);
        ASSERT_TRUE(server.send_frame(list));
        ASSERT_TRUE(pump_until([&] { return psx_lobby_list_count() == c.listed; }))
            << c.lobbies << " lobbies in " << list.size() << " bytes: " << psx_lobby_list_count();
        EXPECT_EQ(psx_lobby_connected(), 1u);
        PsxLobbyListEntry last{};
        ASSERT_EQ(psx_lobby_list_get(c.listed - 1, &last), 1);
        // Looking at the last entry shows that the end of the list arrived too: for 17 lobbies it
        // is index 16, with the id lobby-16-0123456789abcdef.
        EXPECT_EQ(std::string(last.lobby_id), "lobby-" + std::to_string(c.listed - 1) + "-0123456789abcdef");
        EXPECT_EQ(last.max_slots, 4);
    }

    // A frame longer than the client's stated bound can never be taken whole: the link ends.
    ASSERT_TRUE(server.send_frame(std::string(KNET_WS_MAX_RECEIVED_FRAME + 1, ' ')));
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
}

TEST_F(LobbyNet, ListedLobbiesGetRoundTripsWithinTheRun)
{
    // The two search ranges, 64 ports from 47100 and 64 from 47200, do not overlap. The silent
    // probe holds its port open but is never pumped, so its ping is left without an answer instead
    // of being turned away by a closed port.
    Responder live(47100), silent(47200);
    ASSERT_NE(live.probe, nullptr);
    ASSERT_NE(silent.probe, nullptr);
    FakeLobbyServer server;
    ASSERT_TRUE(open(server));
    ASSERT_EQ(psx_lobby_request_list(), 0);
    EXPECT_EQ(server.read_text().rfind(R"({"op":"list")", 0), 0u);
    server.send_frame(R"({"op":"lobby_list","lobbies":[{"lobby_id":"a","host_endpoint":")" + live.endpoint() +
                      R"("},{"lobby_id":"b","host_endpoint":")" + silent.endpoint() + R"("}]})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_list_count() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    // The condition also does the responder's work: it answers pings between the client's pumps,
    // so the test needs no second thread. g_list_rtt_active falls to 0 when the measuring run is
    // over.
    ASSERT_TRUE(pump_until([&] {
        live.answer();
        return g_list_rtt_active == 0;
    }));
    const auto took = std::chrono::steady_clock::now() - start;
    PsxLobbyListEntry a, b;
    ASSERT_EQ(psx_lobby_list_get(0, &a), 1);
    ASSERT_EQ(psx_lobby_list_get(1, &b), 1);
    // 0 is a valid result, as a round trip on the loopback can take less than a millisecond; -1
    // means that none was measured.
    EXPECT_GE(a.rtt_ms, 0);
    EXPECT_EQ(b.rtt_ms, -1);
    // The unanswered ping keeps the run open until its deadline.
    EXPECT_GE(took, std::chrono::milliseconds(1300));
}

TEST_F(LobbyNet, AGuestMeasuresItsHostAndReportsTheRoundTrip)
{
    Responder host(47300);
    ASSERT_NE(host.probe, nullptr);
    FakeLobbyServer server;
    ASSERT_TRUE(open(server));
    // The client must know its own id before it joins, so that it can find itself in slot 1 and
    // the host in slot 0.
    server.send_frame(R"({"op":"welcome","player_id":"me"})");
    ASSERT_TRUE(pump_until([] { return std::string(psx_lobby_player_id()) == "me"; }));
    server.send_frame(R"({"op":"joined","lobby_id":"L","host_player_id":"h","host_endpoint":")" + host.endpoint() +
                      R"(","slots":[{"slot":0,"player_id":"h"},{"slot":1,"player_id":"me"}]})");
    ASSERT_TRUE(pump_until([&] {
        host.answer();
        return psx_lobby_member_latency_ms(0) >= 0;
    }));
    // Slot 1 is the guest itself, which has no round trip to measure.
    EXPECT_EQ(psx_lobby_member_latency_ms(1), -1);
    bool reported = false;
    // The requests that followed the welcome are ahead of the report in the stream, so up to eight
    // messages are read until the right one turns up.
    for (int i = 0; i < 8 && !reported; ++i)
        reported = server.read_text(1000).find(R"("type":102,"flag":0,"text":")") != std::string::npos;
    EXPECT_TRUE(reported);
}

}  // namespace
