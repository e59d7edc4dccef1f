// Two players meet in a LAN lobby of the launcher and play the demo twice, as players do: two corvane
// processes, each started with its launcher (under Xvfb) from a folder of its own, are driven by the
// launcher's script switch. Ann hosts a LAN lobby; Bob browses, finds it in the lobby list and joins;
// Ann presses Play once Bob is seated; both play the match headless with scripted pads that differ,
// so Ann's pad turns the cube and Bob's moves his square; at the frame limit both go back to the
// lobby, where Ann starts the rematch once Bob is back, and both quit after it.
// The processes share a network namespace of the test's own with only its loopback: the lobby's
// broadcasts reach 255.255.255.255 through it, and nothing the launcher tries (the lobby server,
// the public address) leaves the machine. A pair of virtual links gives the host an address to
// advertise besides the loopback one.
// Each match passes when both peers printed the same core and aux digests at every tick both
// printed, through the end of the match, both end it at its last tick with the same confirmed
// state, and neither reports a divergence or a stall; both leave the same RAM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "tests/demo/demo_live_digests.h"
#include "tests/demo/demo_namespaces.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/elf_file.h"

namespace fs = std::filesystem;

namespace {

inline constexpr uint32_t kFrames = 900;
inline constexpr int kMatches = 2;
inline constexpr uint32_t kEndSlack = 4 * demo_digests::kDigestEvery;
inline constexpr auto kRunLimit = std::chrono::minutes(12);
inline constexpr const char* kAdvertised = "10.213.7.1/24";
inline constexpr const char* kMatchStarted = "psx_netplay: started transport=lan ";
inline constexpr const char* kBackToLobby = "corvane: netplay ended (headless_frame_limit) — returning to lobby\n";
// The demo's square for pad 2, where it starts.
inline constexpr uint32_t kMarkerStartX = 24;
inline constexpr uint32_t kMarkerStartY = 192;

// The players' steps, one script for the whole process: the part after a match goes on in the
// launcher run that follows it. Every wait has its time; a wait that runs out quits the launcher.
// After the first match each is back in the lobby's room with its address (Ann's as she hosts it,
// Bob's as he joined it), and Ann lets the room stand a while (about five seconds) before the rematch.
inline constexpr const char* kHostScript =
    "view:netplay;np_name:Ann;np_host:7777;await:180:members=2;np_play;"
    "await:30:lan_room=10.213.7.1:7777;wait:300;await:180:members=2;np_play;quit";
inline constexpr const char* kGuestScript =
    "view:netplay;np_name:Bob;await:180:lobby=LAN - Ann's Lobby;np_join:LAN - Ann's Lobby;"
    "await:400:match;await:30:lan_room=127.0.0.1:7777;await:400:match;quit";

// A network namespace with its loopback up, limited broadcasts delivered on the loopback, and a
// pair of virtual links, one end with an address of its own.
class LoopbackLan {
public:
    // Empty when it is up; otherwise why not. `allowed` stays false when this machine does not let
    // the test make a namespace at all.
    std::string up(bool* allowed)
    {
        if (std::string why = ns_.make({"cvlan"}, allowed); !why.empty())
            return why;
        const std::string& ns = ns_.name(0);
        return ns_.ip({
            {"-n", ns, "route", "add", "broadcast", "255.255.255.255", "dev", "lo", "table", "local", "src",
             "127.0.0.1"},
            {"-n", ns, "link", "add", "cvlan0", "type", "veth", "peer", "name", "cvlan1"},
            {"-n", ns, "addr", "add", kAdvertised, "dev", "cvlan0"},
            {"-n", ns, "link", "set", "cvlan0", "up"},
            {"-n", ns, "link", "set", "cvlan1", "up"},
        });
    }
    std::vector<std::string> prefix() const { return ns_.prefix(0); }

private:
    demo_namespaces::NetNamespaces ns_;
};

struct Player {
    Player(const char* s, const char* seed) : script(s), pad_seed(seed) {}
    const char* script;
    const char* pad_seed;
    corvane_test::TempFolder folder{"corvane_lan_player"};
    std::unique_ptr<demo_product::Run> run;
    int status = -1;
    std::string out, err;
};

// The standard error of each match in order: the text from its session's start line to the next.
std::vector<std::string> match_logs(const std::string& err)
{
    std::vector<size_t> starts;
    for (size_t at = err.find(kMatchStarted); at != std::string::npos; at = err.find(kMatchStarted, at + 1))
        starts.push_back(at);
    std::vector<std::string> logs;
    for (size_t i = 0; i < starts.size(); ++i)
        logs.push_back(err.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : err.size()) - starts[i]));
    return logs;
}

std::string session_of(const std::string& log)
{
    const size_t at = log.find(" session=");
    return at == std::string::npos ? std::string() : log.substr(at, log.find(' ', at + 1) - at);
}

void expect_same_match(const std::string& host, const std::string& guest, int match)
{
    SCOPED_TRACE("match " + std::to_string(match + 1));
    EXPECT_EQ(session_of(host), session_of(guest)) << host.substr(0, 200) << "\n" << guest.substr(0, 200);
    for (const std::string* log : {&host, &guest})
        for (const char* fault : {"FIRST CORE DIVERGE", "INPUT desync", "stall timeout", "FMV lockstep MAX unmatched"})
            EXPECT_EQ(log->find(fault), std::string::npos) << fault;
    const auto [compared, last] = demo_digests::expect_equal_digests(host, guest);
    EXPECT_GE(last + kEndSlack, kFrames) << "the digests stop at tick " << last;
    std::printf("match %d: %u digests compared through tick %u; rollback episodes begun host=%zu guest=%zu\n",
                match + 1, compared, last, demo_digests::count_of(host, "corvane: rb begin epoch="),
                demo_digests::count_of(guest, "corvane: rb begin epoch="));
}

uint32_t ram_word(const std::vector<uint8_t>& ram, uint32_t address)
{
    const uint32_t at = address & kPsxRamOffsetMask;
    return uint32_t(ram[at]) | uint32_t(ram[at + 1]) << 8 | uint32_t(ram[at + 2]) << 16 | uint32_t(ram[at + 3]) << 24;
}

TEST(DemoLanMatch, TwoPlayersMeetInALanLobbyPlayAndPlayTheRematch)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    LoopbackLan lan;
    bool allowed = false;
    const std::string why = lan.up(&allowed);
    if (!allowed)
        GTEST_SKIP() << "the test's network namespace cannot be made here: " << why;
    ASSERT_TRUE(why.empty()) << why;

    fixture::ElfFile elf;
    std::string error;
    ASSERT_TRUE(fixture::elf_read_file(CORVANE_GUEST_ELF_corvane_demo_program, &elf, &error)) << error;
    const uint32_t marker_x = elf.symbol_value("demo_marker_x").value_or(0);
    const uint32_t marker_y = elf.symbol_value("demo_marker_y").value_or(0);
    ASSERT_NE(marker_x, 0u);
    ASSERT_NE(marker_y, 0u);

    Player players[2] = {{kHostScript, "11"}, {kGuestScript, "29"}};
    for (Player& p : players) {
        demo_product::lay_out(p.folder.path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        auto env = demo_product::headless_env(kFrames);
        env["LNG_SCRIPT"] = p.script;
        env["PSX_NET_SCRIPTED_PAD"] = p.pad_seed;
        p.run = std::make_unique<demo_product::Run>(p.folder.path(), std::vector<std::string>{"--headless", "--launcher"},
                                                    env, lan.prefix());
    }
    for (Player& p : players) {
        p.status = p.run->wait(kRunLimit);
        p.out = p.run->out();
        p.err = p.run->err();
    }

    for (const Player& p : players) {
        SCOPED_TRACE(p.script);
        EXPECT_EQ(p.status, 0) << p.out << p.err;
        // The script's steps all went through: no wait ran out and no page refused a step.
        EXPECT_EQ(p.err.find("[dbg] await timed out"), std::string::npos) << p.err;
        EXPECT_EQ(p.err.find("[dbg] np_"), std::string::npos) << p.err;
        EXPECT_EQ(demo_digests::count_of(p.out, kBackToLobby), size_t(kMatches)) << p.out;
        EXPECT_NE(p.out.find("corvane: rematch from lobby (netplay=1)\n"), std::string::npos) << p.out;
    }
    // Ann hosts seat 0 on the lobby's port; Bob reaches her at the address her lobby answered from.
    EXPECT_NE(players[0].out.find("corvane: launcher netplay slot=0 slots=2 mask=0x3 bind=0.0.0.0:7777 peer= "),
              std::string::npos)
        << players[0].out;
    EXPECT_NE(players[1].out.find("corvane: launcher netplay slot=1 slots=2 mask=0x3 bind=0.0.0.0:0 "
                                  "peer=127.0.0.1:7777 "),
              std::string::npos)
        << players[1].out;

    const std::vector<std::string> host = match_logs(players[0].err);
    const std::vector<std::string> guest = match_logs(players[1].err);
    ASSERT_EQ(host.size(), size_t(kMatches)) << players[0].err;
    ASSERT_EQ(guest.size(), size_t(kMatches)) << players[1].err;
    for (int match = 0; match < kMatches; ++match)
        expect_same_match(host[match], guest[match], match);
    EXPECT_NE(session_of(host[0]), session_of(host[1])) << "the rematch is a session of its own";

    // The freeze watch judged nothing while the players stood in the room between the matches.
    for (const Player& p : players)
        for (const fs::directory_entry& e : fs::directory_iterator(p.folder.path()))
            EXPECT_NE(e.path().filename().string().rfind("psx_freeze_dump_", 0), 0u) << p.script << ": " << e.path();

    // Each match ends for both at its last tick, with the same confirmed state.
    demo_digests::expect_same_match_ends(players[0].out, players[1].out, kFrames, size_t(kMatches));

    // Bob's pad moved his square, in his machine and in Ann's; both left the same RAM.
    std::vector<uint8_t> rams[2];
    for (int i = 0; i < 2; ++i) {
        const Player& p = players[i];
        std::vector<uint8_t>& ram = rams[i];
        ASSERT_TRUE(fixture::fixture_read_file(p.folder.path() / "psx_headless_ram.bin", &ram, &error)) << error;
        ASSERT_EQ(ram.size(), kPsxRamSize);
        EXPECT_NE(std::make_pair(ram_word(ram, marker_x), ram_word(ram, marker_y)),
                  std::make_pair(kMarkerStartX, kMarkerStartY))
            << p.script;
    }
    EXPECT_TRUE(rams[0] == rams[1]) << "the players' final RAM differs";
}

}  // namespace
