// The LAN lobby engine over loopback: hosting, joining, the mends that keep other machines from
// steering a lobby, the start and its recovery, launch records and discovery. Broadcasts go to
// 127.0.0.1 and the lobby ports start at a free base of this test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launcher/lan/yx_lan_bios.h"
#include "launcher/lan/yx_lan_identity.h"
#include "launcher/lan/yx_lan_internal.h"
#include "launcher/lan/yx_lan_lobby.h"
#include "launcher/lan/yx_lan_proto.h"
#include "launcher/lan/yx_lan_text.h"
#include "launcher/lan/yx_np_options.h"
#include "netplay/knet/knet_os.h"
#include "platform/atomic_file.h"
#include "tests/launcher/lan_test_peer.h"
#include "tests/support/temp_folder.h"

namespace {

using lan_test::Peer;

class LanEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = lan_test::free_port_base();
        ASSERT_NE(base_, 0);
        yx_np_lan_set_network(lan_test::kLoopback, base_);
    }
    void TearDown() override
    {
        // Leaving comes first, while the temporary working folder still exists, since the
        // fixture's members are destroyed after TearDown. The clock source and the session BIOS
        // are process-wide and would otherwise reach the next test.
        yx_np_leave();
        knet_os_set_monotonic_source(nullptr, nullptr);
        g_lnch_session_bios.clear();
    }
    std::string endpoint(int offset) const { return "127.0.0.1:" + std::to_string(base_ + offset); }
    uint16_t port(int offset) const { return uint16_t(base_ + offset); }
    // Opens the lobby Room on the port at this offset and passes on the result of the create call:
    // 0 on success, -4 when the port is taken. Without a password the lobby is open.
    int32_t host(int offset, const char* password = nullptr)
    {
        char bind[96];
        std::snprintf(bind, sizeof bind, "0.0.0.0:%d", base_ + offset);
        return yx_np_create("Room", bind, password, nullptr, 1, 2);
    }
    // Reads the lobby file anew on each call, so a test compares what is on disk now. It uses
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    static YxLanLobbyState file()
    {
        YxLanLobbyState s;
        EXPECT_TRUE(yx_np_read_lan_state(&s));
        return s;
    }
    // Pumps the host until the peer has the datagram that begins with the prefix.
    static std::optional<std::string> pump_until(Peer& peer, const std::string& prefix)
    {
        // The host handles its datagrams inside the pump, on the test's own thread, so pumping and
        // waiting have to alternate. Fifty rounds of 10 ms give up after about half a second.
        for (int i = 0; i < 50; ++i) {
            yx_np_lan_udp_pump();
            if (std::optional<std::string> d = peer.recv_starting(prefix, 10))
                return d;
        }
        return std::nullopt;
    }

    // A joiner's launch: seat 1, the transport on any port, the host's lobby endpoint as the peer.
    static KeelLauncherCNetplayLaunch joiner_launch(const std::string& peer)
    {
        KeelLauncherCNetplayLaunch l{};
        EXPECT_EQ(yx_np_launch_pending(), 1);
        EXPECT_EQ(yx_np_fill_launch(&l), 1);
        EXPECT_EQ(l.valid, 1);
        EXPECT_EQ(l.local_slot, 1);
        EXPECT_STREQ(l.bind_endpoint, "0.0.0.0:0");
        EXPECT_EQ(std::string(l.peer_endpoint), peer);
        return l;
    }

    corvane_test::TempWorkingFolder cwd_{"lan_engine"};
    int base_ = 0;
};

// Plays a host on another machine: answers pings and seats this process's id on the right password.
class FakeHost {
public:
    FakeHost(uint16_t port, std::string seated_id, bool answer_joins = true)
        : peer_(port), id_(std::move(seated_id)), answer_joins_(answer_joins)
    {
        // The answers need a thread of their own, because yx_np_join waits for them while it holds
        // the test's thread.
        thread_ = std::thread([this] {
            while (!stop_) {
                // The short wait lets the loop look at stop_ again soon, even when nothing
                // arrives.
                const std::optional<std::string> d = peer_.recv(5);
                if (!d)
                    continue;
                if (d->rfind(kYxPing, 0) == 0)
                    peer_.reply("TESK1 PONG\n");
                YxLanJoin j;
                // The accepting answer gives two seats, a started flag of 0 and the session
                // counter 41, followed by an id and a name for each seat. The joiner finds its own
                // id in the second pair and so takes seat 1.
                if (answer_joins_ && yx_lan_parse_join(d->c_str(), &j))
                    peer_.reply(j.password != "pw" ? std::string(kYxErrBadPassword)
                                                   : "TESK3 UPDATE\n2\n0\n0\n41\nidH\nHost\n" + id_ + "\nMe\n");
            }
        });
    }
    ~FakeHost() { stop(); }
    // Stops answering; the test then speaks for the host itself.
    Peer& stop()
    {
        // The flag has to be set before the join, or the thread would not end. Once it has ended,
        // the test is the only user of the peer. The destructor calls this again, and joinable()
        // is then false.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return peer_;
    }

private:
    Peer peer_;
    std::string id_;
    bool answer_joins_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(LanEngine, CreateOnABusyPortFailsAndLeavesNoFile)
{
    Peer busy(port(0));
    ASSERT_TRUE(busy.bound());
    EXPECT_EQ(host(0), -4);
    EXPECT_FALSE(std::filesystem::exists(yx_np_lan_file()));
    EXPECT_FALSE(g_lnch_hosting_lan);
    // An empty bind text makes the lobby fall back to the base port, which the busy peer holds, so
    // this create has to fail like the first.
    char empty[96] = "";
    EXPECT_EQ(yx_np_create("", empty, nullptr, nullptr, 1, 4), -4);  // the default bind is the busy base port
    EXPECT_FALSE(std::filesystem::exists(yx_np_lan_file()));
    ASSERT_EQ(host(1), 0);
    EXPECT_TRUE(g_lnch_hosting_lan);
    const YxLanLobbyState s = file();
    EXPECT_EQ(s.endpoint, "0.0.0.0:" + std::to_string(base_ + 1));
    EXPECT_EQ(s.seat_count, 2);
    EXPECT_EQ(s.seat_ids[0], yx_np_lan_local_player_id());
    // Each lobby's match counter starts anywhere, so an earlier lobby's session ids do not recur.
    yx_np_leave();
    ASSERT_EQ(host(1), 0);
    EXPECT_NE(file().session_counter, s.session_counter);
}

TEST_F(LanEngine, HostThatExitsRemovesItsLobbyFile)
{
    // The threadsafe style starts the test program anew for the child process instead of going on
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit ends the child without running TearDown, so yx_np_leave is not called there by the
    // fixture. The code 0 is reached only after the lobby was really opened and its file was seen.
    EXPECT_EXIT(
        {
            if (host(8) == 0 && std::filesystem::exists(yx_np_lan_file()))
                std::exit(0);
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(yx_np_lan_file()));
}

TEST_F(LanEngine, HostSeatsTheRightPasswordAndOnlyTheSeatsAddressSpeaksForIt)
{
    ASSERT_EQ(host(2, "pw"), 0);
    EXPECT_EQ(file().password, yx_sha256_hex("pw"));  // the password itself never reaches the file
    EXPECT_EQ(yx_np_request_start(nullptr), -1);      // the host alone cannot start
    Peer guest, forger;
    guest.send(port(2), "TESK3 JOIN\nidG\nGuest\nwrong\nopenbios\n1\n0\n");
    EXPECT_EQ(pump_until(guest, "TESK1 ERR"), std::optional<std::string>(kYxErrBadPassword));
    guest.send(port(2), "TESK3 JOIN\nidG\nGuest\npw\nopenbios\n1\n0\n");
    ASSERT_TRUE(pump_until(guest, "TESK4 UPDATE"));
    EXPECT_EQ(file().seat_names[1], "Guest");

    // The forger knows the seated id, the right password and the player's name, and tries a rename
    // and both forms of leave. None of it may count, because it comes from another port than the
    // guest's join did.
    forger.send(port(2), "TESK3 JOIN\nidG\nMallory\npw\n");
    forger.send(port(2), "TESK3 LEAVE\nidG\n");
    forger.send(port(2), "TESK1 LEAVE\nGuest\n");
    // This pump also works through the forged datagrams; without it the checks below would look at
    // a lobby that had not received them.
    pump_until(guest, "TESK3 UPDATE");
    EXPECT_EQ(file().seat_names[1], "Guest");
    EXPECT_EQ(file().seat_ids[1], "idG");

    guest.send(port(2), "TESK3 LEAVE\nidG\n");
    pump_until(guest, "TESK3 UPDATE");
    EXPECT_EQ(file().seat_names[1], "");
    EXPECT_EQ(yx_np_member_count(), 1);
}

// Datagrams that only begin like a join seat nobody; a player's own join still does.
TEST_F(LanEngine, AJoinThatIsNotAWellFormedJoinAddsNoMember)
{
    ASSERT_EQ(host(3), 0);
    const std::string long_id(65, 'a');
    // The list covers missing lines, an empty id or name, a space, control bytes and non-ASCII
    // bytes in the id, an id of 65 characters, control characters and a tab in the name, and the
    // older join form with an empty name and with a terminal escape sequence.
    const std::string garbage[] = {
        "TESK3 JOIN\n",
        "TESK3 JOIN\n\n\n\n",
        "TESK3 JOIN\n\nName\n\n",
        "TESK3 JOIN\nid\n\n\n",
        "TESK3 JOIN\nan id\nName\n\n",
        "TESK3 JOIN\n\x01\x02\x03\nName\n\n",
        "TESK3 JOIN\n\xc3\xa9\xff\nName\n\n",
        "TESK3 JOIN\n" + long_id + "\nName\n\n",
        "TESK3 JOIN\nid7\n\x05\x06\n\n",
        "TESK3 JOIN\nid8\nNa\tme\n\n",
        "TESK1 JOIN\n\n",
        "TESK1 JOIN\n\x1b[2J\n",
    };
    Peer forger, guest;
    for (const std::string& text : garbage)
        forger.send(port(3), text);
    // The valid join is sent last, so by the time its update arrives the host has been through the
    // forged ones as well. The count of 2 is then the host and this guest.
    guest.send(port(3), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");
    ASSERT_TRUE(pump_until(guest, "TESK4 UPDATE"));
    EXPECT_EQ(yx_np_member_count(), 2);
    EXPECT_EQ(file().seat_ids[1], "idG");
    EXPECT_EQ(forger.recv_starting("TESK", 50), std::nullopt) << "a forged join got an answer";
}

TEST_F(LanEngine, StartIsSentAgainWhileStartedSoALostOneIsRecovered)
{
    ASSERT_EQ(host(3), 0);
    // The counter starts at a different value for each lobby, so the checks compare with the value
    // read here and not with a fixed number.
    const uint32_t before = file().session_counter;
    Peer guest;
    guest.send(port(3), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");
    ASSERT_TRUE(pump_until(guest, "TESK4 UPDATE"));
    ASSERT_EQ(yx_np_request_start(nullptr), 0);
    guest.drain();  // the start is lost on the way
    EXPECT_TRUE(file().started);
    EXPECT_EQ(file().session_counter, before + 1);
    EXPECT_EQ(g_lnch_session_bios, "openbios");

    guest.send(port(3), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");  // the next keep-alive
    const std::optional<std::string> start = pump_until(guest, "TESK1 START");
    ASSERT_TRUE(start);
    // The lines after the header are the session counter, the input delay (2), the prediction (4),
    // a 1 and the BIOS name. RemoteJoinerFollowsOnlyItsHostAndLaunchesOnTheStart shows the same
    // places filling input_delay and prediction.
    EXPECT_EQ(*start, "TESK1 START\n" + std::to_string(before + 1) + "\n2\n4\n1\nopenbios\n");
    EXPECT_TRUE(file().started);  // a seated player's keep-alive does not take the start back

    ASSERT_EQ(yx_np_launch_pending(), 1);
    // The host binds the lobby's own port and names no peer, while a joiner binds any port and
    // names the host. A seat mask of 3 has bits 0 and 1 set, for the two seats taken.
    KeelLauncherCNetplayLaunch l{};
    ASSERT_EQ(yx_np_fill_launch(&l), 1);
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.local_slot, 0);
    EXPECT_EQ(std::string(l.bind_endpoint), "0.0.0.0:" + std::to_string(base_ + 3));
    EXPECT_EQ(std::string(l.peer_endpoint), "");
    EXPECT_EQ(l.session_id, before + 1);
    EXPECT_EQ(l.slot_count, 2);
    EXPECT_EQ(l.seat_mask, 3u);
    EXPECT_EQ(l.input_player, -1);
}

TEST_F(LanEngine, RemoteJoinerFollowsOnlyItsHostAndLaunchesOnTheStart)
{
    const std::string me = yx_np_lan_local_player_id();
    FakeHost fake(port(4), me);
    // This is no usable endpoint, so the join puts the default bind in its place, and it does so
    // even though the password is refused.
    char bind[64] = "abc";
    EXPECT_EQ(yx_np_join(("lan:" + endpoint(4)).c_str(), "nope", bind), -2);
    EXPECT_STREQ(bind, ("0.0.0.0:" + std::to_string(base_ + 1)).c_str());
    EXPECT_FALSE(g_lnch_joined_lan);
    ASSERT_EQ(yx_np_join(("lan:" + endpoint(4)).c_str(), "pw", bind), 0);
    EXPECT_TRUE(g_lnch_joined_lan && g_lnch_remote_lan);
    EXPECT_EQ(g_lnch_lan_my_slot, 1);
    EXPECT_EQ(g_lnch_remote_lan_state.session_counter, 41u);
    // From here the test itself sends from the host's socket. The joiner checks where a datagram
    // comes from, so a new peer could not play this part.
    Peer& host = fake.stop();
    const uint16_t joiner = host.last_port();

    Peer forger;
    // A kick, an update and a start that would each change the joiner if they were believed. They
    // come from another port, so the counter stays at 41 and no BIOS is set.
    forger.send(joiner, "TESK1 KICK\n");
    forger.send(joiner, "TESK3 UPDATE\n2\n0\n1\n99\nidH\nHost\nidX\nOther\n");
    forger.send(joiner, "TESK1 START\n99\n2\n4\n1\nscph1001\n");
    yx_np_lan_udp_pump();
    EXPECT_TRUE(g_lnch_joined_lan);
    EXPECT_EQ(g_lnch_remote_lan_state.session_counter, 41u);
    EXPECT_EQ(g_lnch_session_bios, "");

    // The update sets the started flag and moves the counter to 42 but carries no BIOS. The launch
    // stays held back until the start below brings it, along with delay 3 and prediction 5.
    host.send(joiner, "TESK3 UPDATE\n2\n0\n1\n42\nidH\nHost\n" + me + "\nMe\n");
    yx_np_lan_udp_pump();
    EXPECT_TRUE(g_lnch_remote_lan_state.started);
    EXPECT_EQ(yx_np_launch_pending(), 0);  // started, but the match's BIOS is not known yet
    host.send(joiner, "TESK1 START\n42\n3\n5\n1\nopenbios\n");
    yx_np_lan_udp_pump();
    const KeelLauncherCNetplayLaunch l = joiner_launch(endpoint(4));
    EXPECT_EQ(l.session_id, 42u);
    EXPECT_EQ(l.input_delay, 3);
    EXPECT_EQ(l.prediction, 5);
    // These two are process-wide, so they are put back by hand and the 3 and 5 do not carry over
    // into later tests.
    g_lnch_lobby_input_delay = kYxDefaultDelay;
    g_lnch_lobby_input_prediction = kYxDefaultPrediction;
}

TEST_F(LanEngine, KickFromTheHostDropsTheJoinerButKeepsItsSeatNumber)
{
    const std::string me = yx_np_lan_local_player_id();
    FakeHost fake(port(5), me);
    ASSERT_EQ(yx_np_join(("lan:" + endpoint(5)).c_str(), "pw", nullptr), 0);
    Peer& host = fake.stop();
    // The kick goes out from the socket the joiner knows as its host, which is what makes it count
    // here when the same text from a forger does not.
    host.send(host.last_port(), "TESK1 KICK\n");
    yx_np_lan_udp_pump();
    EXPECT_FALSE(g_lnch_joined_lan || g_lnch_remote_lan);
    EXPECT_EQ(g_lnch_lan_endpoint, "");
    EXPECT_EQ(g_lnch_lan_my_slot, 1);
}

TEST_F(LanEngine, SameMachineJoinerSeatsItselfInTheFileAndLaunches)
{
    // With joins left unanswered, a join over the network could not succeed, so a result of 0
    // means the seat was taken through the lobby file. The pings still need an answer to show that
    // the host is alive.
    FakeHost fake(port(6), "", false);  // the host process on this machine, answering pings only
    YxLanLobbyState s;
    s.lobby_name = "Room";
    s.endpoint = endpoint(6);
    s.password = yx_sha256_hex("pw");
    s.seat_names[0] = "Host";
    s.seat_ids[0] = "idH";
    s.session_counter = 7;
    ASSERT_TRUE(yx_np_write_lan_state(s));
    EXPECT_EQ(yx_np_join(("lan:" + endpoint(6)).c_str(), "bad", nullptr), -2);
    ASSERT_EQ(yx_np_join(("lan:" + endpoint(6)).c_str(), "pw", nullptr), 0);
    EXPECT_TRUE(g_lnch_joined_lan);
    EXPECT_FALSE(g_lnch_remote_lan);
    EXPECT_EQ(yx_np_in_lobby(), 1);
    // The state is read again before it is changed. Writing back the copy from above would wipe
    // out the seat the joiner has just entered.
    s = file();
    EXPECT_EQ(s.seat_ids[1], yx_np_lan_local_player_id());
    EXPECT_EQ(yx_np_launch_pending(), 0);
    s.started = true;
    ASSERT_TRUE(yx_np_write_lan_state(s));
    EXPECT_EQ(joiner_launch(endpoint(6)).session_id, 7u);
    EXPECT_EQ(g_lnch_session_bios, "openbios");
}

// A host under a flood of garbage, broken lobby datagrams and forged leaves still answers every
// browse, does not rewrite its lobby file for datagrams that change nothing, and still sees a change
// that another process makes to that file.
TEST_F(LanEngine, HostAnswersEveryBrowseUnderAFloodAndRewritesNothingForIt)
{
    ASSERT_EQ(host(9), 0);
    Peer guest, flooder, browser;
    guest.send(port(9), "TESK3 JOIN\nidG\nGuest\n\nopenbios\n1\n0\n");
    ASSERT_TRUE(pump_until(guest, "TESK4 UPDATE"));
    // Replacing a file by renaming a new one over it gives the path a new inode, so the inode
    // number shows whether the lobby file was written again, even with the same contents.
    struct stat before{};
    ASSERT_EQ(::stat(yx_np_lan_file().c_str(), &before), 0);

    // The first entry needs its explicit length of 10, because its leading zero byte would
    // otherwise end the string at once. The fifth names the guest who is really seated, and the
    // last is 1400 bytes long.
    const std::string garbage[] = {std::string("\x00\xff\x13garbage", 10), "TESK1 BROWS", "TESK3 JOIN\n",
                                   "TESK3 JOIN\nidX\n", "TESK3 LEAVE\nidG\n", "TESK3 LEAVE\nnobody\n",
                                   "TESK1 LEAVE\n", "TESK9 UPDATE\n2\n0\n0\n1\n", std::string(1400, 'T')};
    constexpr int kProbes = 40;
    constexpr int kBurst = 150;  // well inside a socket's default receive buffer
    int answered = 0;
    for (int probe = 0; probe < kProbes; ++probe) {
        // With nine entries, a burst of 150 goes round sixteen times and a bit, so the 1400-byte
        // datagram comes 16 times, or 22,400 bytes. The browse is queued behind the whole burst,
        // and the host has to get through it to answer.
        for (int i = 0; i < kBurst; ++i)
            flooder.send(port(9), garbage[size_t(i) % std::size(garbage)]);
        browser.send(port(9), "TESK1 BROWSE\n");
        if (pump_until(browser, "TESK1 BEACON\nRoom\n"))
            ++answered;
    }
    EXPECT_EQ(answered, kProbes);
    struct stat after{};
    ASSERT_EQ(::stat(yx_np_lan_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the flood rewrote the lobby file";
    EXPECT_EQ(file().seat_ids[1], "idG");  // the forged leaves came from another address

    // Another process renames the lobby (through its own whole-file write): the next answer says so.
    const std::string text = corvane_test::TempFolder::read(yx_np_lan_file());
    ASSERT_EQ(text.rfind("Room\n", 0), 0u);
    std::string error;
    // The first line is the lobby name, and the five characters cut off are Room and its newline;
    // the rest of the file stays as it was.
    ASSERT_TRUE(platform::write_file_atomic(yx_np_lan_file(), "Renamed\n" + text.substr(5), &error)) << error;
    browser.drain();
    browser.send(port(9), "TESK1 BROWSE\n");
    EXPECT_TRUE(pump_until(browser, "TESK1 BEACON\nRenamed\n"));
}

// The engine's clock reads the test's own variable, so time moves only when the test changes it
// and the age limits can be checked to the millisecond.
int64_t fake_clock(void* user) { return *static_cast<int64_t*>(user); }

TEST_F(LanEngine, DiscoveryKeepsSixteenFreshestHostsAndForgetsSilentOnes)
{
    int64_t now = 1000;
    knet_os_set_monotonic_source(fake_clock, &now);
    Peer hosts(port(7));
    yx_np_lan_browse_start(300);
    ASSERT_TRUE(hosts.recv_starting("TESK1 BROWSE\n", 500));
    auto beacon = [&](const char* name, int endpoint_port) {
        now += 10;
        hosts.reply("TESK1 BEACON\n" + std::string(name) + "\nGame\n0.0.0.0:" + std::to_string(endpoint_port) +
                    "\n1\n2\n0\n3\n");
        yx_np_lan_browse_pump();
    };
    beacon("First", 30001);
    beacon("Again", 30001);
    ASSERT_EQ(yx_np_list_count(), 1);
    KeelLauncherCNetplayLobby row{};
    ASSERT_EQ(yx_np_list_get(0, &row), 1);
    EXPECT_STREQ(row.id, "lan:127.0.0.1:30001");
    EXPECT_STREQ(row.name, "LAN - Again");
    // The browse went out at 1000 and the second beacon came in at 1020, so the row has the time
    // of the later beacon. Both beacons name port 30001 and share one row, which takes the newer
    // name.
    EXPECT_EQ(row.latency_ms, 20);
    // Ports 30002 to 30016 add fifteen rows to the one already there. First was last heard at 1020
    // and is the oldest when the next host arrives.
    for (int i = 1; i < 16; ++i)
        beacon("Host", 30001 + i);
    ASSERT_EQ(yx_np_list_count(), 16);
    beacon("Newest", 30100);  // the seventeenth replaces the one seen longest ago
    ASSERT_EQ(yx_np_list_count(), 16);
    bool newest = false, first = false;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(yx_np_list_get(i, &row), 1);
        newest = newest || std::string(row.id) == "lan:127.0.0.1:30100";
        first = first || std::string(row.id) == "lan:127.0.0.1:30001";
    }
    EXPECT_TRUE(newest);
    EXPECT_FALSE(first);
    EXPECT_EQ(yx_np_list_get(16, &row), 0);

    const int64_t last = now;
    // The newest beacon came at 1180, so at 9180 it is exactly 8000 ms old and still listed. The
    // one before it, from 1170, is 8010 ms old and gone; one millisecond later the list is empty.
    now = last + 8000;
    EXPECT_EQ(yx_np_list_count(), 1);  // only the newest is within 8,000 ms of its beacon
    now = last + 8001;
    EXPECT_EQ(yx_np_list_count(), 0);
    yx_np_lan_browse_pump();
    EXPECT_FALSE(yx_np_lan_browse_open());
}

}  // namespace
