// The netplay session with the lobby client connected to a lobby server of the test's own on
// 127.0.0.1: an ICE session waits for the lobby's TURN credentials and uses them, the ICE signals
// cross the lobby both ways, and a lobby match runs through the server's input relay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include "netplay/knet/knet_ice.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "netplay/psx_netplay_start.h"
#include "tests/netplay/lobby_fake_server.h"
#include "tests/netplay/np_harness.h"

namespace {

using lobby_test::FakeLobbyServer;
using lobby_test::pump_until;

// Brings the lobby client to an open WebSocket in two stages: the first pump waits for the
// connection alone, and only then does the server send its upgrade reply, after which the second
// pump waits for ws_open. The client's request is read before the reply goes out. False means some
// stage failed, so callers assert on it.
bool open_lobby(FakeLobbyServer& server)
{
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
    if (psx_lobby_connect(url.c_str()) != 0 || server.request().empty())
        return false;
    if (!pump_until([] { return psx_lobby_connected() == 1; }))
        return false;
    server.send_raw(server.accept_reply());
    return pump_until([] { return g_lc.ws_open == 1; });
}

// Escapes carriage return, newline, quote and backslash so that a multi-line session description
// fits in one JSON string; other control characters pass through unchanged. A line "a" ended by CR
// LF, 3 characters, comes out as 5.
std::string json_escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Gives each test a toy machine and an ICE config for seat 1, with no session started and the
// lobby client disconnected. The lobby client's state is global, so it is dropped on both sides of
// a test.
class NetplayLobby : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_lobby_disconnect();
        // The machine's callbacks dereference g_toy and its clock, so both are set before anything
        // can start a session.
        toy_.clock = &now_;
        np_test::g_toy = &toy_;
        psx_netplay_bind_machine(np_test::toy_machine());
        psx_netplay_config_defaults(&config_);
        config_.enabled = 1;
        config_.transport = kNetTransportIce;
        config_.slot = 1;
        // Port 0 lets the system pick a free port.
        psx_netplay_copy_address(config_.bind, "127.0.0.1:0");
    }
    void TearDown() override
    {
        // The session goes down while g_toy still points at the machine, because its callbacks go
        // through that pointer.
        psx_netplay_shutdown();
        psx_lobby_disconnect();
        np_test::g_toy = nullptr;
    }

    np_test::ToyMachine toy_;
    int64_t now_ = 1;
    PsxNetplayConfig config_{};
};

TEST_F(NetplayLobby, AnIceSessionTakesTheLobbysCredentialsAndItsSignals)
{
    FakeLobbyServer server;
    ASSERT_TRUE(open_lobby(server));
    // No credentials are held: the start asks the lobby and waits while the server answers.
    auto asked = std::async(std::launch::async, [&server] {
        // This runs on a second thread because psx_netplay_start occupies the test's own thread
        // until the reply has come.
        std::string request = server.read_text();
        // The two ports differ, so the log line checked below would show them swapped.
        server.send_frame(R"({"op":"turn_credentials","ok":true,"stun_host":"127.0.0.1","stun_port":3479,)"
                          R"("turn_host":"127.0.0.1","turn_port":3480,"username":"u","password":"s3cr3t","ttl_secs":600})");
        return request;
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, psx_netplay_start(&config_));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked.get(), R"({"op":"get_turn_credentials"})");
    EXPECT_NE(err.find("psx_netplay: ICE stun=127.0.0.1:3479 turn=127.0.0.1:3480 user=u "), std::string::npos) << err;
    EXPECT_NE(err.find("started transport=ice"), std::string::npos) << err;
    // The user name may be logged, the password may not.
    EXPECT_EQ(err.find("s3cr3t"), std::string::npos) << err;
    EXPECT_STREQ("ice", psx_netplay_transport_name());

    // The match owns the lobby's signals: an offer from an agent of the test's own reaches the
    // session's agent, whose answer goes back through the lobby as its local description.
    g_lc.in_lobby = 1;
    g_lc.match_signalling = 1;
    psx_lobby_set_ice_signal_accept(1);
    std::string offer;
    KNetIceConfig offerer{};
    offerer.bind_address = "127.0.0.1";
    offerer.offerer = 1;
    // The callback keeps only the local description and writes it through the user pointer, so the
    // string has to outlive the agent.
    KNetIceAgent* agent = knet_ice_agent_create(
        &offerer,
        [](const KNetIceSignal* s, void* user) {
            if (s->kind == KNET_ICE_SIGNAL_LOCAL_DESCRIPTION)
                *static_cast<std::string*>(user) = s->text;
        },
        &offer);
    ASSERT_NE(agent, nullptr);
    ASSERT_EQ(knet_ice_agent_start_gathering(agent), 0);
    // The description is expected as soon as gathering has been started, with no pumping in
    // between.
    ASSERT_FALSE(offer.empty());
    server.send_frame(R"({"op":"signal","type":1,"flag":0,"text":")" + json_escaped(offer) + R"(","from_player_id":"p"})");
    auto answer = std::async(std::launch::async, [&server] { return server.read_text(); });
    // The session answers only while it is pumped, so the blocking read sits on another thread and
    // this loop pumps up to 500 times, 2 ms apart.
    for (int i = 0; i < 500 && answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
        psx_netplay_pump();
        ::usleep(2000);
    }
    const std::string reply = answer.get();
    EXPECT_NE(reply.find(R"("op":"signal")"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("type":1,)"), std::string::npos) << reply;
    EXPECT_NE(reply.find("a=ice-ufrag"), std::string::npos) << reply;
    // Nothing is left to poll: the session's pump has already taken the offer.
    EXPECT_EQ(psx_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
    knet_ice_agent_destroy(agent);
}

// The config still asks for ICE, but only in_lobby is set here, not match_signalling, and the
// start goes over LAN to the relay instead.
TEST_F(NetplayLobby, AMatchInALobbyRunsThroughTheServerRelay)
{
    FakeLobbyServer server;
    ASSERT_TRUE(open_lobby(server));
    g_lc.in_lobby = 1;
    const struct {
        const char* peer;
        int result;
        const char* line;
    } cases[] = {
        {"", -4, "needs a peer or SFU endpoint (empty peer)"},
        {"127.0.0.1:9", 0, "server input relay \xE2\x80\x94 LAN transport to 127.0.0.1:9"},
    };
    // The refused start comes first, so the transport name read after the loop belongs to the
    // session that did start.
    for (const auto& c : cases) {
        psx_netplay_copy_address(config_.peer, c.peer);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, psx_netplay_start(&config_)) << c.peer;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(err.find("psx_netplay: ICE"), std::string::npos) << err;
    }
    EXPECT_STREQ("lan", psx_netplay_transport_name());
}

}  // namespace
