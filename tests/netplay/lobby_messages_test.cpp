// The lobby client's messages without a connection: the JSON it writes and reads, and what each
// server message does to its state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netplay/knet/knet_os.h"
#include "netplay/lobby/psx_lobby.h"
#include "netplay/lobby/psx_lobby_internal.h"
#include "platform/host_clock.h"
#include "runtime/core/host_time.h"

namespace {

// Feeds server messages as JSON to lobby_dispatch, or calls the JSON helpers directly, and checks
// the result through the psx_lobby getters and the shared record g_lc. Outgoing messages are read
// from g_lc's send queue, where they stay because nothing is connected. All tests share that one
// global record, so the fixture disconnects before and after each and resets the name and game
// identity before each. A test that needs a room seats its members first and only then sends the
// messages that act on them.
class LobbyMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_lobby_disconnect();
        psx_lobby_set_display_name("");
        psx_lobby_set_game_identity(nullptr, nullptr);
    }
    void TearDown() override { psx_lobby_disconnect(); }

    static std::string queued(int i) { return i < g_lc.send_count ? g_lc.send_queue[i] : ""; }

    // A waiting room with this client and one other member.
    static void seat_two(bool host)
    {
        // The own id has to be stored before the room message arrives: the message names its seats
        // by player_id and does not say which of them is this client.
        lobby_copy(g_lc.player_id, sizeof g_lc.player_id, "me");
        // The host always sits in slot 0, so the other member is in slot 1 when this client hosts,
        // and this client is in slot 1 when it is the guest.
        lobby_dispatch(host ? R"({"op":"created","lobby_id":"L","slots":[{"slot":0,"player_id":"me"},{"slot":1,"player_id":"you"}]})"
                            : R"({"op":"joined","lobby_id":"L","host_player_id":"you","slots":[{"slot":0,"player_id":"you"},{"slot":1,"player_id":"me"}]})");
    }
};

TEST_F(LobbyMessages, TheReaderFindsKeysAnywhereAndKeepsItsQuirks)
{
    struct Case {
        const char* text;
        const char* before;
        const char* expect;
    };
    // Each case starts with `before` in the output, which tells a key that empties the output from
    // one that leaves it alone. A missing key gives "", while a null value or a missing colon
    // keeps "kept". Room updates depend on this difference.
    const Case cases[] = {
        {R"({"a":"x\u0041y"})", "", "xu0041y"},              // no numeric escapes
        {R"({"a":"l\n\t\"q\\"})", "", "l\n\t\"q\\"},
        {R"({"b":"1"})", "kept", ""},                         // a missing key empties
        {R"({"a":null})", "kept", "kept"},                    // a value that is no string keeps
        {R"({"a" "x"})", "kept", "kept"},                     // no colon keeps
        {R"({"o":{"a":"inner"},"a":"outer"})", "", "inner"},  // the first occurrence counts
        {R"({"a":  "sp"})", "", "sp"},
        {R"({"a":"abcdefghij"})", "", "abcdefg"},             // cut to the capacity
    };
    for (const Case& c : cases) {
        // Eight bytes hold seven characters and the terminator, so "abcdefghij" comes back as
        // "abcdefg". The first case, "xu0041y", fills the buffer exactly.
        char out[8];
        lobby_copy(out, sizeof out, c.before);
        json_get_str(c.text, "a", out, sizeof out);
        EXPECT_STREQ(out, c.expect) << c.text;
    }
    // The number is read past the leading space and ends at the x. The last argument is the
    // fallback for a missing key, as the 7 on the next line shows.
    EXPECT_EQ(json_get_int(R"({"n": -42x})", "n", 7), -42);
    EXPECT_EQ(json_get_int(R"({"m":1})", "n", 7), 7);
    EXPECT_EQ(json_get_bool(R"({"b": true})", "b", 0), 1);
    EXPECT_EQ(json_get_bool(R"({"b":"true"})", "b", 0), 0);
    // The fallback is 1 here, so the 0 can only come from reading the value false.
    EXPECT_EQ(json_get_bool(R"({"b":false})", "b", 1), 0);
}

TEST_F(LobbyMessages, ListRequestsFollowTheStoredIdentity)
{
    struct Case {
        const char* name;
        const char* version;
        const char* expect;
    };
    // The version "dev" is left out of the request, and with it an unset name is left out too.
    // With no version at all, the request carries "0.0.0" and an empty name.
    const Case cases[] = {
        {nullptr, "dev", R"({"op":"list"})"},
        {"G", "dev", R"({"op":"list","game_name":"G"})"},
        {nullptr, nullptr, R"({"op":"list","game_name":"","game_version":"0.0.0"})"},
        {"G", "1.2.0", R"({"op":"list","game_name":"G","game_version":"1.2.0"})"},
    };
    for (const Case& c : cases) {
        // Emptying the queue puts each request at index 0; otherwise queued(0) would still show
        // the first case's request.
        g_lc.send_count = 0;
        psx_lobby_set_game_identity(c.name, c.version);
        ASSERT_EQ(queue_list_request(), 0);
        EXPECT_EQ(queued(0), c.expect);
    }
}

TEST_F(LobbyMessages, WelcomeQueuesHelloWithTheNameEscapedThenTheList)
{
    // The control character 0x01 is dropped, while the quotes and the tab are escaped. The \t
    // after \x01 also ends the hex escape: a C directly behind it would be read as another hex
    // digit.
    psx_lobby_set_display_name("A \"B\"\x01\tC");
    lobby_dispatch(R"({"op":"welcome","player_id":"p1"})");
    EXPECT_STREQ(psx_lobby_player_id(), "p1");
    ASSERT_EQ(g_lc.send_count, 2);  // not connected: no credentials request
    EXPECT_EQ(queued(0), R"({"op":"hello","display_name":"A \"B\"\tC"})");
    EXPECT_EQ(queued(1), R"({"op":"list","game_name":"","game_version":"0.0.0"})");
    EXPECT_EQ(g_lc.turn_pending, 0u);
}

TEST_F(LobbyMessages, EscapedTextIsCutWithoutSplittingAnEscape)
{
    char buf[64];
    LobbyJsonOut out;
    lobby_json_begin(&out, buf, sizeof buf, "s");
    // The limit of 5 applies to the escaped text: a and b take two characters and the first \" two
    // more, so the second pair would bring it to six.
    lobby_json_str(&out, "t", "ab\"\"", 5);  // a, b, \" and then no room for the second pair
    ASSERT_TRUE(lobby_json_end(&out));
    EXPECT_STREQ(buf, R"({"op":"s","t":"ab\""})");
    // A value too long for its message fails the message instead of being cut.
    lobby_json_begin(&out, buf, sizeof buf, "s");
    // Eighty characters cannot fit in the 64-byte buffer. The writer's record carries the failure
    // on to lobby_json_end, whose result therefore has to be checked before the buffer is used.
    lobby_json_str(&out, "t", std::string(80, 'x').c_str());
    EXPECT_FALSE(lobby_json_end(&out));
}

TEST_F(LobbyMessages, MatchCapsAreCleanedWhenWrittenAndClampedWhenRead)
{
    struct Lang {
        const char* in;
        const char* out;
    };
    // Characters that do not belong in a language tag are dropped, a tag with nothing left becomes
    // "en", and seventeen letters come out as fifteen.
    for (const Lang& l : {Lang{"en-US!", "en-US"}, Lang{"?!.", "en"}, Lang{"abcdefghijklmnopq", "abcdefghijklmno"}}) {
        PsxLobbyMatchCaps caps{};
        lobby_match_caps_clear(&caps);
        caps.valid = 1;
        lobby_copy(caps.language, sizeof caps.language, l.in);
        lobby_copy(caps.session_bios, sizeof caps.session_bios, "OpenBIOS");
        char buf[700];
        LobbyJsonOut out;
        lobby_json_begin(&out, buf, sizeof buf, "x");
        ASSERT_TRUE(append_match_caps_json(&out, &caps));
        const std::string text = buf;
        EXPECT_NE(text.find(std::string("\"language\":\"") + l.out + "\""), std::string::npos) << text;
        // The open BIOS is written as an empty session_bios rather than by name. The reader does
        // the same, as the first clamp case below shows.
        EXPECT_NE(text.find("\"session_bios\":\"\""), std::string::npos);
        // rfind from position 0 matches at the very start or not at all, so this also fixes the
        // order of the fields. The 4:3 aspect comes from lobby_match_caps_clear, since nothing
        // else sets it here.
        EXPECT_EQ(text.rfind(R"({"op":"x","match_caps":{"v":1,"aspect_num":4,"aspect_den":3,"turbo_loads":false,)", 0), 0u);
    }
    struct Clamp {
        const char* json;
        int delay, prediction;
        const char* bios;
    };
    // The delay is held to 0..20 and the prediction to 2..16: 25 becomes 20, -3 becomes 0, 1
    // becomes 2 and 40 becomes 16. Left out of the message, they read as 2 and 4, not as the
    // values of the case before.
    const Clamp clamps[] = {
        {R"({"match_caps":{"input_delay":25,"input_prediction":1,"session_bios":"OpenBIOS"}})", 20, 2, ""},
        {R"({"match_caps":{"input_delay":-3,"input_prediction":40,"session_bios":"scph1001"}})", 0, 16, "scph1001"},
        {R"({"match_caps":{"language":"{en}"}})", 2, 4, ""},
    };
    for (const Clamp& c : clamps) {
        ingest_match_caps_from_json(c.json);
        const PsxLobbyMatchCaps* m = psx_lobby_match_caps();
        EXPECT_EQ(m->valid, 1u);
        EXPECT_EQ(m->input_delay, c.delay) << c.json;
        EXPECT_EQ(m->input_prediction, c.prediction);
        EXPECT_STREQ(m->session_bios, c.bios);
        EXPECT_EQ(m->bios_hle, 1u);
    }
    EXPECT_STREQ(psx_lobby_match_caps()->language, "{en}");  // braces inside a string do not end the object
    // An empty or unterminated object leaves the stored record alone.
    ingest_match_caps_from_json(R"({"match_caps":{}})");
    ingest_match_caps_from_json(R"({"match_caps":{"input_delay":9)");
    // The 2 is left from the last clamp case; had the unterminated object been taken, it would be
    // 9.
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 2);
}

TEST_F(LobbyMessages, TheListFiltersByGameAndVersionAndSurvivesBracesInNames)
{
    // Of the three lan_endpoints of lobby "a" only the middle one counts: the empty string and the
    // number are skipped, which gives the lan_count of 1 checked below.
    const char* list = R"({"op":"lobby_list","lobbies":[
        {"lobby_id":"a","name":"{Best} \"room\" }}","game_name":"G","game_version":"1.2.0","max_slots":4,
         "lan_endpoints":["", "127.0.0.1:9",7]},
        {"lobby_id":"b","name":"old","game_name":"G","game_version":"1.1.0"},
        {"lobby_id":"c","name":"nover","game_name":"G"},
        {"lobby_id":"d","name":"other","game_name":"H","game_version":"1.2.0"}]})";
    struct Case {
        const char* name;
        const char* version;
        std::vector<std::string> ids;
    };
    // A lobby without a version passes every version filter, so "c" is in each result. The client
    // version "dev" switches the version filter off and lets "b" in; an unset game name switches
    // the name filter off and lets "d" in.
    const Case cases[] = {
        {"G", "1.2.0", {"a", "c"}},
        {"G", "dev", {"a", "b", "c"}},
        {nullptr, "1.2.0", {"a", "c", "d"}},
    };
    for (const Case& c : cases) {
        psx_lobby_set_game_identity(c.name, c.version);
        lobby_dispatch(list);
        std::vector<std::string> ids;
        for (int i = 0; i < psx_lobby_list_count(); ++i) {
            PsxLobbyListEntry e;
            ASSERT_EQ(psx_lobby_list_get(i, &e), 1);
            ids.push_back(e.lobby_id);
        }
        EXPECT_EQ(ids, c.ids) << (c.name ? c.name : "(none)") << " " << c.version;
    }
    // These checks use the list left by the last case, a, c, d: index 1 is the lobby that came
    // without a version and reads as "dev", and index 3 is past the end.
    PsxLobbyListEntry e;
    ASSERT_EQ(psx_lobby_list_get(0, &e), 1);
    EXPECT_STREQ(e.name, "{Best} \"room\" }}");
    EXPECT_EQ(e.max_slots, 4);
    EXPECT_EQ(e.lan_count, 1);
    EXPECT_STREQ(e.lan_endpoints[0], "127.0.0.1:9");
    ASSERT_EQ(psx_lobby_list_get(1, &e), 1);
    EXPECT_STREQ(e.game_version, "dev");
    EXPECT_EQ(psx_lobby_list_get(3, &e), 0);
}

TEST_F(LobbyMessages, ReListingKeepsARoundTripWhileTheLobbyIsUnchanged)
{
    const char* first = R"({"op":"lobby_list","lobbies":[{"lobby_id":"a","name":"n"},{"lobby_id":"b","name":"m"}]})";
    lobby_dispatch(first);
    g_lc.lobbies[0].rtt_ms = 33;
    g_lc.lobbies[1].rtt_ms = 44;
    // Round trips follow the lobby, not its place in the list: "a" moves from index 0 to 1 and
    // keeps its 33, while "b" has a new name and falls back to -1, not measured.
    lobby_dispatch(R"({"op":"lobby_list","lobbies":[{"lobby_id":"b","name":"renamed"},{"lobby_id":"a","name":"n"}]})");
    ASSERT_EQ(psx_lobby_list_count(), 2);
    EXPECT_EQ(g_lc.lobbies[0].rtt_ms, -1);
    EXPECT_EQ(g_lc.lobbies[1].rtt_ms, 33);
}

TEST_F(LobbyMessages, DiscFingerprintTakesExactlySixtyFourHexDigits)
{
    const std::string hex64(64, 'A');
    struct Case {
        std::string fp;
        std::string expect;
    };
    const Case cases[] = {
        {hex64, std::string(64, 'a')},
        {std::string(63, 'a'), ""},
        {std::string(65, 'a'), ""},
        {std::string(63, 'a') + "g", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A valid fingerprint is stored first, so the empty results show that a bad one clears the
        // old value instead of leaving it in place.
        psx_lobby_set_disc_fp(hex64.c_str());
        psx_lobby_set_disc_fp(c.fp.c_str());
        EXPECT_EQ(psx_lobby_disc_fp(), c.expect) << c.fp;
    }
    psx_lobby_set_disc_fp(nullptr);
    EXPECT_STREQ(psx_lobby_disc_fp(), "");
}

TEST_F(LobbyMessages, TheSessionBiosFollowsTheOffers)
{
    char out[16];
    EXPECT_EQ(psx_lobby_settle_session_bios(out, sizeof out), 0);
    EXPECT_STREQ(out, "openbios");  // nobody and no local offer
    const PsxLobbyBiosOffer scph{1, 1, 1, 0};
    seat_two(true);
    psx_lobby_set_bios_offer(&scph);
    EXPECT_EQ(psx_lobby_settle_session_bios(out, sizeof out), 0);
    EXPECT_STREQ(out, "openbios");  // the guest offers nothing
    g_lc.members[0].offer = scph;
    g_lc.members[1].offer = scph;
    // "scph1001" needs nine bytes with its terminator. Nine are enough; with eight the call
    // returns -1 instead of handing out a cut name.
    EXPECT_EQ(psx_lobby_settle_session_bios(out, 9), 0);
    EXPECT_STREQ(out, "scph1001");
    EXPECT_EQ(psx_lobby_settle_session_bios(out, 8), -1);
    const PsxLobbyBiosOffer only_open{1, 1, 0, 0};
    // Only the local offer changes here, and that is enough: one side that cannot run scph1001
    // brings the session back to openbios.
    psx_lobby_set_bios_offer(&only_open);
    EXPECT_EQ(psx_lobby_settle_session_bios(out, sizeof out), 0);
    EXPECT_STREQ(out, "openbios");
    const PsxLobbyBiosOffer none_allowed{1, 0, 0, 0};
    psx_lobby_set_bios_offer(&none_allowed);
    // An offer that denies openbios is stored with it allowed, which keeps openbios available as
    // the common fallback.
    EXPECT_EQ(psx_lobby_bios_offer()->can_openbios, 1u);
}

TEST_F(LobbyMessages, RoomMessagesSetSeatsHostAndEndpoints)
{
    lobby_copy(g_lc.player_id, sizeof g_lc.player_id, "me");
    psx_lobby_set_display_name("Me");
    // Without a slots array the creator is seated from its own stored id and display name, and
    // max_slots becomes 2.
    lobby_dispatch(R"({"op":"created","lobby_id":"L1","host_endpoint":"1.2.3.4:5"})");
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
    EXPECT_EQ(psx_lobby_is_host(), 1);
    ASSERT_EQ(psx_lobby_member_count(), 1);
    PsxLobbyMember m;
    ASSERT_EQ(psx_lobby_member_get(0, &m), 1);
    EXPECT_STREQ(m.player_id, "me");
    EXPECT_STREQ(m.display_name, "Me");
    EXPECT_STREQ(psx_lobby_host_player_id(), "me");
    EXPECT_EQ(psx_lobby_join_info()->max_slots, 2);

    // The first seat has no slot number and reads as slot 0; the second is second in the array but
    // keeps its explicit slot 3. The local ready state is taken from the entry with the own id.
    lobby_dispatch(R"({"op":"joined","lobby_id":"L2","host_player_id":"h","host_endpoint":"1.2.3.4:5",
        "slots":[{"player_id":"h","ready":true,"bios_offer":{"prefer":"openbios"}},{"player_id":"me","slot":3,"ready":true}]})");
    EXPECT_EQ(psx_lobby_is_host(), 0);
    EXPECT_EQ(psx_lobby_local_ready(), 1);
    EXPECT_EQ(psx_lobby_join_info()->local_slot, 3);
    ASSERT_EQ(psx_lobby_member_get(0, &m), 1);
    EXPECT_EQ(m.slot, 0);
    EXPECT_EQ(m.offer.valid, 1u);
    EXPECT_EQ(m.offer.can_openbios, 1u);
    EXPECT_EQ(m.offer.prefer_openbios, 1u);
    EXPECT_STREQ(psx_lobby_join_info()->peer, "1.2.3.4:5");

    // A null host_endpoint keeps the stored address, whereas the next update, which lacks the key,
    // empties it and drops all_ready to 0. The host role moves as soon as host_player_id names
    // this client.
    lobby_dispatch(R"({"op":"lobby_update","host_endpoint":null,"host_player_id":"me","all_ready":true,"player_count":2})");
    EXPECT_EQ(psx_lobby_is_host(), 1);
    EXPECT_EQ(psx_lobby_all_ready(), 1);
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "1.2.3.4:5");
    lobby_dispatch(R"({"op":"lobby_update"})");
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "");
    EXPECT_EQ(psx_lobby_all_ready(), 0);

    // An error makes the join info invalid but does not take the client out of the room. Being
    // kicked does, and it also clears the last error.
    lobby_dispatch(R"({"op":"error","code":"full"})");
    EXPECT_EQ(psx_lobby_join_info()->valid, 0u);
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "full");
    lobby_dispatch(R"({"op":"kicked"})");
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "");
    lobby_dispatch(R"({"op":"Kicked"})");  // unknown ops are dropped
}

TEST_F(LobbyMessages, LaunchIsAcceptedOnlyWithAReachablePeer)
{
    struct Case {
        const char* what;
        bool host;
        const char* url_host;
        const char* peer_addr;
        const char* launch;
        uint32_t pending;
        const char* error;
        const char* endpoint;
    };
    // A relay address the client could not use is replaced and its port kept: loopback becomes the
    // URL's host, and a public address becomes the server's own when that one is private. A relay
    // that is itself private stays as sent. A launch over ice_p2p without a relay is refused, and
    // a host can do without a guest endpoint only with more than two players.
    const Case cases[] = {
        {"ice_p2p without relay", false, "lobby.example", "", R"({"op":"launch","host_endpoint":"1.2.3.4:7777","transport":"ice_p2p"})", 0, "sfu_required", "1.2.3.4:7777"},
        {"ice_p2p with relay", false, "lobby.example", "", R"({"op":"launch","relay_endpoint":"1.2.3.4:9000","transport":"ice_p2p"})", 1, "", "1.2.3.4:9000"},
        {"relay on loopback", false, "lobby.example", "198.51.100.1", R"({"op":"launch","relay_endpoint":"127.0.0.1:9000"})", 1, "", "lobby.example:9000"},
        {"relay behind the server's private address", false, "lobby.example", "192.168.1.2", R"({"op":"launch","relay_endpoint":"203.0.113.5:9000"})", 1, "", "192.168.1.2:9000"},
        {"private relay", false, "lobby.example", "192.168.1.2", R"({"op":"launch","relay_endpoint":"10.0.0.5:9000"})", 1, "", "10.0.0.5:9000"},
        {"guest without a port", false, "lobby.example", "", R"({"op":"launch","host_endpoint":"1.2.3.4"})", 0, "missing_endpoints", "1.2.3.4"},
        {"host of four without a guest", true, "lobby.example", "", R"({"op":"launch","host_endpoint":"1.2.3.4:7777","player_count":4})", 1, "", "1.2.3.4:7777"},
        {"host of two without a guest", true, "lobby.example", "", R"({"op":"launch","host_endpoint":"1.2.3.4:7777","player_count":2})", 0, "missing_endpoints", "1.2.3.4:7777"},
    };
    for (const Case& c : cases) {
        // Disconnecting clears the pending launch and the error of the case before. The addresses
        // are written after it, so that it cannot undo them.
        psx_lobby_disconnect();
        seat_two(c.host);
        lobby_copy(g_lc.url_host, sizeof g_lc.url_host, c.url_host);
        lobby_copy(g_lc.peer_addr, sizeof g_lc.peer_addr, c.peer_addr);
        lobby_copy(g_lc.local_bind, sizeof g_lc.local_bind, "0.0.0.0:7777");
        lobby_dispatch(c.launch);
        EXPECT_EQ(uint32_t(psx_lobby_launch_pending()), c.pending) << c.what;
        EXPECT_STREQ(psx_lobby_join_info()->last_error, c.error) << c.what;
        EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, c.endpoint) << c.what;
        // An accepted launch also starts taking in signals; a refused one leaves them shut out.
        EXPECT_EQ(g_lc.accept_signals, c.pending) << c.what;
    }
}

TEST_F(LobbyMessages, SignalsQueueWhileAcceptedAndReportsRaiseSeats)
{
    seat_two(true);
    lobby_dispatch(R"({"op":"signal","type":3,"text":"dropped"})");
    int type = 0, flag = 0;
    char text[8];
    EXPECT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof text), 0);
    psx_lobby_set_ice_signal_accept(1);
    // The queue holds 32 signals, so the thirty-third pushes out the oldest and the first text
    // read is "2". Types 100 and 101 are not queued: each would have pushed out one more and
    // failed the type check.
    for (int i = 1; i <= 33; ++i)
        lobby_dispatch(("{\"op\":\"signal\",\"type\":3,\"flag\":1,\"text\":\"" + std::to_string(i) + "\"}").c_str());
    lobby_dispatch(R"({"op":"signal","type":100,"text":"x"})");
    lobby_dispatch(R"({"op":"signal","type":101,"text":"x"})");
    int count = 0;
    std::string first;
    while (psx_lobby_poll_signal(&type, &flag, text, sizeof text) == 1) {
        if (count++ == 0)
            first = text;
        EXPECT_EQ(type, 3);
        EXPECT_EQ(flag, 1);
    }
    EXPECT_EQ(count, 32);
    EXPECT_EQ(first, "2");

    // Within a room the reported latency only rises: 80 does not lower the 120, and 70000 and -5
    // are out of range and ignored. A report from an id without a seat changes nothing.
    const char* reports[] = {"120", "80", "70000", "-5"};
    for (const char* r : reports)
        lobby_dispatch((std::string(R"({"op":"signal","type":102,"from_player_id":"you","text":")") + r + "\"}").c_str());
    lobby_dispatch(R"({"op":"signal","type":102,"from_player_id":"nobody","text":"500"})");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), 120);
    EXPECT_EQ(psx_lobby_member_latency_ms(0), -1);  // the own seat
    EXPECT_EQ(psx_lobby_member_latency_ms(8), -1);
    EXPECT_EQ(psx_lobby_leave(), 0);  // not connected: still leaves
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    // The latency goes with the room, so whoever takes slot 1 in the next room does not inherit
    // the 120.
    EXPECT_EQ(psx_lobby_member_latency_ms(1), -1);
}

TEST_F(LobbyMessages, TurnCredentialsAreValidOnlyWhenComplete)
{
    lobby_dispatch(R"({"op":"turn_credentials","ok":true,"turn_host":"t","username":"u","password":"secret","ttl_secs":600})");
    const PsxLobbyTurnCredentials* t = psx_lobby_turn_credentials();
    EXPECT_EQ(t->valid, 1u);
    // The message names no port, so the standard TURN port 3478 is used.
    EXPECT_EQ(t->turn_port, 3478);
    EXPECT_EQ(t->ttl_secs, 600u);
    // Held credentials past their life read as none.
    g_lc.turn_received_at -= 600;
    // Moving the time of receipt back by the full 600 seconds of life makes the credentials expire
    // without any waiting.
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0u);
    lobby_dispatch(R"({"op":"turn_credentials","ok":true,"turn_host":"t","username":"u"})");
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0u);
    lobby_dispatch(R"({"op":"turn_credentials","ok":false,"error":"no_turn"})");
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0u);
}

// The host's monotonic clock with the tick count alone, set by the test.
struct TickClock : platform::HostClock {
    // With a frequency of 0 and a counter that fails, tick_ms is the only time source left, so
    // `now` sets the time to the exact millisecond.
    uint64_t counter_frequency() override { return 0; }
    bool counter(uint64_t*) override { return false; }
    uint64_t tick_ms() override { return now; }
    void sleep_ms(uint32_t) override {}
    uint64_t now = 1000;
};

// The client's deadlines run on the host's monotonic clock (psx_host_mono_ms).
TEST_F(LobbyMessages, AnUnansweredCredentialsRequestStopsCountingAsOutstanding)
{
    TickClock clock;
    psx_host_time_set_clock(&clock);
    ASSERT_EQ(lobby_queue_turn_request(), 0);
    // A request counts as outstanding for 10000 ms: at 9999 it still does, and one millisecond
    // later it does not.
    clock.now += 9999;
    EXPECT_TRUE(lobby_turn_pending());
    clock.now += 1;
    EXPECT_FALSE(lobby_turn_pending());
    // A request that finds the queue full is not marked outstanding.
    g_lc.send_count = PSX_LOBBY_QUEUE;
    // The first request has already expired by now, so a pending state after this call could only
    // come from the refused one.
    EXPECT_EQ(lobby_queue_turn_request(), -1);
    EXPECT_FALSE(lobby_turn_pending());
    psx_host_time_set_clock(nullptr);
}

}  // namespace
