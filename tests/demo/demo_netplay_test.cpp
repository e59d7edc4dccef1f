// Two corvane processes play the demo together, headless, as host and guest: over 127.0.0.1, and
// from two network namespaces of the test's own joined by a veth pair, where nftables drops 5% of
// the datagrams each peer sends and a wirefilter delays every datagram by 50 ms +- 25 ms each way;
// and a match whose host is gone ends its guest with the reason and a failing status.
// Each peer plays a scripted pad of its own seed, so both players' inputs differ and change over
// time. Both peers print the frame digests of every 32nd tick; a match passes when every tick both
// printed has the same core and aux digests on both sides, the digests reach the end of the match,
// and neither peer reports a divergence or a stall; the self-check, asked for, stays off. Over the
// slow link in rollback mode the predictions miss: the peers roll back, several ticks deep. Without
// input delay on loopback, rolling back all through the demo's boot, both end with the same machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/memory.h"
#include "netplay/knet/knet_proto.h"
#include "tests/demo/demo_forged_udp.h"
#include "tests/demo/demo_live_digests.h"
#include "tests/demo/demo_namespaces.h"
#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

inline constexpr uint32_t kFrames = 3000;
// A frame limit no match of these tests reaches.
inline constexpr uint32_t kUnlimitedFrames = 100000000;
// The digests of every 32nd tick; the last one printed lies this close to the end at most.
using demo_digests::count_of;
using demo_digests::kDigestEvery;
using demo_digests::live_digests;
using demo_digests::LiveDigest;
using demo_product::free_udp_port;
inline constexpr uint32_t kEndSlack = 4 * kDigestEvery;
// A tick by which a running session watches its peer's answers.
inline constexpr uint32_t kWatchedTick = 4 * kDigestEvery;
inline constexpr auto kMatchLimit = std::chrono::minutes(8);
inline constexpr const char* kSessionId = "57";
// Headless peers run unpaced, so a lockstep match moves by its input delay once per round trip:
// over the slow link a longer delay keeps the match short.
inline constexpr const char* kLoopbackDelay = "2";
inline constexpr const char* kLossyDelay = "8";
// The scripted pads' seeds of the two seats.
inline constexpr const char* kPadSeeds[2] = {"11", "22"};
// A rollback match without input delay guesses every remote input until it arrives: its peers roll
// back through the demo's boot for as long as the delay stays 0.
inline constexpr const char* kNoDelay = "0";
inline constexpr uint32_t kNoDelayFrames = 900;
inline constexpr const char* kNoDelayPadSeeds[2] = {"11", "29"};
// An episode that replays this many ticks or more rolls back more than the frame it found.
inline constexpr uint32_t kDeepEpisode = 2;

struct MatchResult {
    int status[2];
    std::string err[2];
    std::string out[2];
    std::string ram[2];  // the guest RAM each peer left at its end
};

// Two peers of one match, each in a folder of its own: seat 0 hosts at addresses[0], seat 1 joins
// from addresses[1]; prefixes run each peer (inside a namespace, or nothing).
struct Match {
    corvane_test::TempFolder folders[2] = {corvane_test::TempFolder("corvane_np_host"),
                                           corvane_test::TempFolder("corvane_np_guest")};
    std::unique_ptr<demo_product::Run> runs[2];
    uint16_t ports[2] = {free_udp_port(), free_udp_port()};

    // `frames` ends both peers; `guest_frames`, when not 0, the guest instead.
    Match(const char* mode, const char* delay, uint32_t frames, const std::string addresses[2],
          const std::vector<std::string> prefixes[2], uint32_t guest_frames = 0,
          const char* const pad_seeds[2] = kPadSeeds, const std::map<std::string, std::string>& extra_env = {})
    {
        for (int seat = 0; seat < 2; ++seat) {
            demo_product::lay_out(folders[seat].path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
            auto env = demo_product::headless_env(seat == 1 && guest_frames != 0 ? guest_frames : frames);
            env["PSX_NET_MODE"] = mode;
            // Asked for, the self-check stands down as soon as it meets the session.
            env["PSX_RB_SELFCHECK"] = "1";
            env["PSX_NET_SCRIPTED_PAD"] = pad_seeds[seat];
            for (const auto& [name, value] : extra_env)
                env[name] = value;
            const int other = 1 - seat;
            const std::vector<std::string> args = {
                "--headless",   "--net-slot", std::to_string(seat),
                "--net-bind",   addresses[seat] + ":" + std::to_string(ports[seat]),
                "--net-peer",   addresses[other] + ":" + std::to_string(ports[other]),
                "--net-session-id", kSessionId,
                "--net-delay",  delay};
            runs[seat] = std::make_unique<demo_product::Run>(folders[seat].path(), args, env, prefixes[seat]);
        }
    }
};

// Plays one match with the given input delay to its end.
MatchResult play(const char* mode, const char* delay, const std::string addresses[2],
                 const std::vector<std::string> prefixes[2], uint32_t frames = kFrames,
                 const char* const pad_seeds[2] = kPadSeeds, const std::map<std::string, std::string>& extra_env = {})
{
    Match match(mode, delay, frames, addresses, prefixes, 0, pad_seeds, extra_env);
    MatchResult r;
    for (int seat = 0; seat < 2; ++seat) {
        r.status[seat] = match.runs[seat]->wait(kMatchLimit);
        r.err[seat] = match.runs[seat]->err();
        r.out[seat] = match.runs[seat]->out();
        r.ram[seat] = corvane_test::TempFolder::read(match.folders[seat].path() / "psx_headless_ram.bin");
    }
    return r;
}

// The episodes a peer took part in, begun or followed, and the most ticks one of them spans from its
// load tick to its target.
struct Episodes {
    size_t count = 0;
    uint32_t deepest = 0;
};

Episodes episodes(const std::string& err)
{
    Episodes e;
    for (const char* marker : {"corvane: rb begin epoch=", "corvane: rb follow epoch="})
        for (std::string_view line : corvane_test::lines_with(err, marker)) {
            uint32_t load = 0, target = 0;
            if (!corvane_test::number_after(line, " load=", &load) ||
                !corvane_test::number_after(line, " target=", &target))
                continue;
            ++e.count;
            if (target > load && target - load > e.deepest)
                e.deepest = target - load;
        }
    return e;
}

void expect_same_game(const MatchResult& r)
{
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(r.status[seat], 0) << "seat " << seat << "\n" << r.out[seat] << r.err[seat];
        const std::string both = r.out[seat] + r.err[seat];
        // A divergence, an input desync, an admission stall past the barrier's time-out, or a movie's
        // lockstep that ended without the cores confirming their digests (which holds off rollback).
        for (const char* fault : {"FIRST CORE DIVERGE", "INPUT desync", "stall timeout", "FMV lockstep MAX unmatched"})
            EXPECT_EQ(both.find(fault), std::string::npos) << "seat " << seat << ": " << fault << "\n" << both;
        EXPECT_NE(r.err[seat].find("corvane: selfcheck off (netplay active)\n"), std::string::npos) << r.err[seat];
        EXPECT_EQ(r.err[seat].find("corvane: selfcheck win#"), std::string::npos) << r.err[seat];
    }
    const auto [compared, last] = demo_digests::expect_equal_digests(r.err[0], r.err[1]);
    EXPECT_GE(last + kEndSlack, kFrames) << "the digests stop at tick " << last;
    // Both end at the match's last tick with its confirmed state, and leave the same RAM.
    demo_digests::expect_same_match_ends(r.out[0], r.out[1], kFrames, 1);
    for (int seat = 0; seat < 2; ++seat)
        EXPECT_NE(r.out[seat].find("corvane: headless run ended after " + std::to_string(kFrames) + " frames"),
                  std::string::npos)
            << r.out[seat];
    EXPECT_EQ(r.ram[0].size(), size_t(kPsxRamSize));
    EXPECT_TRUE(r.ram[0] == r.ram[1]) << "the peers' final RAM differs";
    EXPECT_GE(compared, kFrames / kDigestEvery - kEndSlack / kDigestEvery);
    const Episodes host_ep = episodes(r.err[0]), guest_ep = episodes(r.err[1]);
    std::printf("match: %u digests compared through tick %u; rollback episodes host=%zu guest=%zu, deepest %u ticks\n",
                compared, last, host_ep.count, guest_ep.count, std::max(host_ep.deepest, guest_ep.deepest));
}

// The predictions of a rollback match over the slow link miss, and the peers roll back for them.
void expect_rollbacks(const MatchResult& r)
{
    const Episodes host_ep = episodes(r.err[0]), guest_ep = episodes(r.err[1]);
    EXPECT_GT(host_ep.count + guest_ep.count, 0u) << r.err[0] << r.err[1];
    EXPECT_GE(std::max(host_ep.deepest, guest_ep.deepest), kDeepEpisode) << r.err[0] << r.err[1];
}

// A child of the test's own, known by its process id, whose standard input stays open until it
// is ended (the vde programs leave when their console reaches its end).
class Daemon {
public:
    bool start(const std::vector<std::string>& words, const fs::path& log)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fds[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            close(fds[1]);
            demo_product::exec_words(words);
        }
        close(fds[0]);
        stdin_ = fds[1];
        return pid_ > 0;
    }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }
    ~Daemon() { stop(); }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Two namespaces joined by a veth pair. The guest's end of the pair sits on a bridge with one tap
// of a vde hub; the wirefilter joins the hub to a second tap, bridged with the guest's address, so
// every datagram between the peers passes the filter's delay in both directions.
class LossyLink {
public:
    static constexpr const char* kAddress[2] = {"198.18.57.1", "198.18.57.2"};

    // Empty when the link is up; otherwise why it could not be made. `allowed` stays false when
    // this machine does not let the test make namespaces at all.
    std::string up(bool* allowed)
    {
        nft_ = demo_namespaces::tool_path("nft");
        const std::string vde = demo_namespaces::tool_path("vde_switch");
        const std::string wire = demo_namespaces::tool_path("wirefilter");
        if (nft_.empty() || vde.empty() || wire.empty()) {
            *allowed = false;
            return "nft, vde_switch or wirefilter is missing (install nftables and vde2)";
        }
        if (std::string why = ns_.make({"cvnpA", "cvnpB"}, allowed); !why.empty())
            return why;
        const std::string &a = ns_.name(0), &b = ns_.name(1);
        const std::string why = ns_.ip({
            // Made inside the namespaces, so parallel links never meet on a name.
            {"link", "add", "cvnpa", "netns", a, "type", "veth", "peer", "name", "cvnpb", "netns", b},
            {"-n", a, "addr", "add", std::string(kAddress[0]) + "/24", "dev", "cvnpa"},
            {"-n", a, "link", "set", "cvnpa", "up"},
            {"-n", b, "link", "add", "cvbr1", "type", "bridge"},
            {"-n", b, "link", "add", "cvbr2", "type", "bridge"},
            {"-n", b, "tuntap", "add", "dev", "cvtap1", "mode", "tap"},
            {"-n", b, "tuntap", "add", "dev", "cvtap2", "mode", "tap"},
            {"-n", b, "link", "set", "cvnpb", "master", "cvbr1"},
            {"-n", b, "link", "set", "cvtap1", "master", "cvbr1"},
            {"-n", b, "link", "set", "cvtap2", "master", "cvbr2"},
            {"-n", b, "addr", "add", std::string(kAddress[1]) + "/24", "dev", "cvbr2"},
            {"-n", b, "link", "set", "cvnpb", "up"},
            {"-n", b, "link", "set", "cvtap1", "up"},
            {"-n", b, "link", "set", "cvtap2", "up"},
            {"-n", b, "link", "set", "cvbr1", "up"},
            {"-n", b, "link", "set", "cvbr2", "up"},
        });
        if (!why.empty())
            return why;
        const fs::path rules = folder_.write("loss.nft", "table inet cvnploss {\n"
                                                         "  chain out {\n"
                                                         "    type filter hook output priority 0; policy accept;\n"
                                                         "    meta l4proto udp numgen random mod 100 < 5 counter drop\n"
                                                         "  }\n"
                                                         "}\n");
        for (size_t seat = 0; seat < 2; ++seat)
            if (!ns_.run_in(seat, nft_, {"-f", rules.string()}))
                return "nft could not load the loss rule in " + ns_.name(seat);
        const fs::path sock = folder_.path() / "vde";
        if (!hub_.start(in_guest_namespace({vde, "--hub", "--tap", "cvtap1", "--sock", sock.string()}),
                        folder_.path() / "vde.log"))
            return "vde_switch did not start";
        for (int i = 0; i < 100 && !fs::exists(sock / "ctl"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::exists(sock / "ctl"))
            return "vde_switch did not open its socket: " + corvane_test::TempFolder::read(folder_.path() / "vde.log");
        if (!filter_.start(in_guest_namespace({wire, "-v", sock.string() + ":tap://cvtap2", "-d", "50+25"}),
                           folder_.path() / "wirefilter.log"))
            return "wirefilter did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!hub_.running() || !filter_.running())
            return "the vde hub or the wirefilter ended: " + corvane_test::TempFolder::read(folder_.path() / "vde.log") +
                   corvane_test::TempFolder::read(folder_.path() / "wirefilter.log");
        return {};
    }

    // The hub and the filter end before the namespaces go.
    ~LossyLink()
    {
        filter_.stop();
        hub_.stop();
    }

    std::vector<std::string> prefix(int seat) const { return ns_.prefix(size_t(seat)); }

    // The datagrams the loss rules dropped in both namespaces so far.
    uint64_t dropped() const
    {
        uint64_t total = 0;
        for (size_t seat = 0; seat < 2; ++seat) {
            const fs::path listing = folder_.path() / ("rules_" + ns_.name(seat) + ".txt");
            std::string command;
            for (const std::string& word : ns_.prefix(seat))
                command += word + " ";
            command += nft_ + " list table inet cvnploss > " + listing.string();
            if (std::system(command.c_str()) != 0)
                continue;
            const std::string text = corvane_test::TempFolder::read(listing);
            uint32_t packets = 0;
            if (corvane_test::number_after(text, "counter packets ", &packets))
                total += packets;
        }
        return total;
    }

private:
    // A program's words run inside the guest's namespace, where the hub and the filter live.
    std::vector<std::string> in_guest_namespace(const std::vector<std::string>& words) const
    {
        std::vector<std::string> all = ns_.prefix(1);
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }

    corvane_test::TempFolder folder_{"corvane_np_link"};
    demo_namespaces::NetNamespaces ns_;
    std::string nft_;
    Daemon hub_, filter_;
};

// Plays a match of `mode` over the lossy link into *r and tells how many datagrams the link dropped;
// skips the test where the link cannot be made.
void play_over_the_lossy_link(const char* mode, const std::map<std::string, std::string>& extra_env, MatchResult* r,
                              uint64_t* dropped = nullptr)
{
    LossyLink link;
    bool allowed = false;
    const std::string why = link.up(&allowed);
    if (!allowed)
        GTEST_SKIP() << "the lossy link cannot be made here: " << why;
    ASSERT_TRUE(why.empty()) << why;
    const std::string addresses[2] = {LossyLink::kAddress[0], LossyLink::kAddress[1]};
    const std::vector<std::string> prefixes[2] = {link.prefix(0), link.prefix(1)};
    *r = play(mode, kLossyDelay, addresses, prefixes, kFrames, kPadSeeds, extra_env);
    if (dropped != nullptr)
        *dropped = link.dropped();
}

class DemoNetplay : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoNetplay, TwoProcessesOverLoopbackEndWithEqualDigests)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::string addresses[2] = {"127.0.0.1", "127.0.0.1"};
    const std::vector<std::string> none[2];
    expect_same_game(play(GetParam(), kLoopbackDelay, addresses, none));
}

TEST_P(DemoNetplay, TwoProcessesOverALossyJitteryLinkEndWithEqualDigests)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    MatchResult r;
    uint64_t dropped = 0;
    play_over_the_lossy_link(GetParam(), {}, &r, &dropped);
    if (IsSkipped() || HasFatalFailure())
        return;
    expect_same_game(r);
    if (std::string_view(GetParam()) == "rollback")
        expect_rollbacks(r);
    EXPECT_GT(dropped, 0u) << "the link dropped nothing";
    std::printf("lossy link: %llu datagrams dropped\n", static_cast<unsigned long long>(dropped));
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoNetplay, ::testing::Values("delay", "rollback"));

// The line a peer prints at the end of a match up to the confirmation it adds: the tick and the
// core digest of the state it wrote.
std::string match_end(const std::string& out)
{
    const std::vector<std::string_view> ends = corvane_test::lines_with(out, demo_digests::kMatchEnded);
    if (ends.size() != 1)
        return {};
    const std::string_view line = ends[0];
    return std::string(line.substr(0, line.find(" (")));
}

// Rolling back this often, a replay again now and then overtakes a replayed frame at its end; a
// follower that verified that frame and committed would load the replay's snapshot into live play
// afterwards, its machine ticks behind the session's: at the boot, it would play the movie a few
// ticks late and never match its peer again.
// What a match without input delay must end with, whether it rolled back or not: both peers at the
// frame limit with the same machine and the same digests through it.
void expect_no_delay_match_ends_together(const MatchResult& r)
{
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(r.status[seat], 0) << "seat " << seat << "\n" << r.out[seat] << r.err[seat];
        EXPECT_NE(r.out[seat].find("corvane: headless run ended after " + std::to_string(kNoDelayFrames) + " frames"),
                  std::string::npos)
            << r.out[seat];
        // The hold a movie's lockstep leaves when the cores never confirmed equal digests after it.
        EXPECT_EQ(r.err[seat].find("FMV lockstep MAX unmatched"), std::string::npos) << "seat " << seat;
    }
    const std::string at = std::string(demo_digests::kMatchEnded) + std::to_string(kNoDelayFrames) + " core=";
    EXPECT_EQ(match_end(r.out[0]).rfind(at, 0), 0u) << r.out[0];
    EXPECT_EQ(match_end(r.out[0]), match_end(r.out[1])) << r.out[0] << r.out[1];
    const auto [compared, last] = demo_digests::expect_equal_digests(r.err[0], r.err[1]);
    EXPECT_GE(last + kEndSlack, kNoDelayFrames) << "the digests stop at tick " << last;
    EXPECT_GE(compared, (kNoDelayFrames - kEndSlack) / kDigestEvery);
    EXPECT_EQ(r.ram[0].size(), size_t(kPsxRamSize));
    EXPECT_TRUE(r.ram[0] == r.ram[1]) << "the peers' final RAM differs";
}

// The automatic input delay raises a delay of 0 at its first check outside the movie, as nearly every
// remote input arrives late; a match whose guesses before that all held never rolls back. Which
// guesses miss is up to how the two processes are scheduled, so the match is played again, at most
// this many times, until one rolls back.
inline constexpr int kNoDelayMatches = 3;

TEST(DemoNetplayNoDelay, RollbackPeersWithoutInputDelayEndAtTheSameTickWithTheSameMachine)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::string addresses[2] = {"127.0.0.1", "127.0.0.1"};
    const std::vector<std::string> none[2];
    size_t rolled_back = 0;
    std::string err;
    for (int match = 0; match < kNoDelayMatches && rolled_back == 0; ++match) {
        const MatchResult r = play("rollback", kNoDelay, addresses, none, kNoDelayFrames, kNoDelayPadSeeds);
        expect_no_delay_match_ends_together(r);
        rolled_back = episodes(r.err[0]).count + episodes(r.err[1]).count;
        err = r.err[0] + r.err[1];
    }
    EXPECT_GT(rolled_back, 0u) << "no rollback in " << kNoDelayMatches << " matches\n" << err;
}

// The last tick a peer printed digests for.
uint32_t last_digest_tick(demo_product::Run& run)
{
    const std::map<uint32_t, LiveDigest> digests = live_digests(run.err());
    return digests.empty() ? 0u : digests.rbegin()->first;
}

// Waits until a peer's digests show the match well past its first ticks; false when it never does.
bool wait_until_watched(demo_product::Run& run)
{
    const auto deadline = std::chrono::steady_clock::now() + kMatchLimit;
    while (last_digest_tick(run) < kWatchedTick && !run.ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return last_digest_tick(run) >= kWatchedTick;
}

// A BYE names its sender's seat, and the datagram proves nothing about who sent it: BYEs for seats
// the match does not have, sent to each peer as if from the other, end nothing.
TEST(DemoNetplayForged, ByesForSeatsTheMatchDoesNotHaveEndNothing)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    demo_forged::Forger forger;
    if (!forger.open())
        GTEST_SKIP() << "no raw socket here to forge datagrams with";
    const std::string addresses[2] = {"127.0.0.1", "127.0.0.1"};
    const std::vector<std::string> none[2];
    Match match("rollback", kLoopbackDelay, kFrames, addresses, none);
    ASSERT_TRUE(wait_until_watched(*match.runs[1])) << match.runs[1]->err();
    uint8_t bye[KNET_MAX_DATAGRAM];
    for (const uint8_t seat : {2, 3, 7, 8, 200, 255}) {
        const int n = knet_proto_encode_bye(bye, sizeof bye, KNET_MAGIC, uint32_t(std::stoul(kSessionId)), seat);
        ASSERT_GT(n, 0);
        for (int to = 0; to < 2; ++to)
            EXPECT_TRUE(forger.send(match.ports[1 - to], match.ports[to], bye, size_t(n)));
    }
    MatchResult r;
    for (int seat = 0; seat < 2; ++seat) {
        r.status[seat] = match.runs[seat]->wait(kMatchLimit);
        r.err[seat] = match.runs[seat]->err();
        r.out[seat] = match.runs[seat]->out();
        r.ram[seat] = corvane_test::TempFolder::read(match.folders[seat].path() / "psx_headless_ram.bin");
        EXPECT_EQ(r.err[seat].find("stopped answering"), std::string::npos) << r.err[seat];
    }
    expect_same_game(r);
}

// A peer that leaves says BYE last; datagrams that only name its seat afterwards (a HELLO as if from
// it, again and again) do not take the BYE back: the other peer ends with the reason and status of
// a peer that is gone, at once, instead of waiting for input that never comes.
TEST(DemoNetplayForged, DatagramsNamingASeatDoNotTakeBackItsBye)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    demo_forged::Forger forger;
    if (!forger.open())
        GTEST_SKIP() << "no raw socket here to forge datagrams with";
    const std::string addresses[2] = {"127.0.0.1", "127.0.0.1"};
    const std::vector<std::string> none[2];
    Match match("rollback", kLoopbackDelay, kWatchedTick * 2, addresses, none, kUnlimitedFrames);
    ASSERT_TRUE(wait_until_watched(*match.runs[1])) << match.runs[1]->err();
    uint8_t hello[KNET_MAX_DATAGRAM];
    const int n = knet_proto_encode_hello(hello, sizeof hello, KNET_MAGIC, uint32_t(std::stoul(kSessionId)), 0, 2,
                                          uint8_t(std::stoul(kLoopbackDelay)));
    ASSERT_GT(n, 0);
    // Sent before the host leaves and after, until the guest has ended.
    const auto deadline = std::chrono::steady_clock::now() + kMatchLimit;
    while (!match.runs[1]->ended() && std::chrono::steady_clock::now() < deadline) {
        forger.send(match.ports[0], match.ports[1], hello, size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(match.runs[0]->wait(kMatchLimit), 0) << match.runs[0]->err();
    const std::string err = match.runs[1]->err();
    EXPECT_EQ(match.runs[1]->wait(kMatchLimit), 1) << err;
    EXPECT_NE(err.find("keel-net: match ended by BYE from seat 0 "), std::string::npos) << err;
    EXPECT_NE(err.find("corvane: netplay session ended: the other player stopped answering "
                       "(netplay_peer_disconnect)\n"),
              std::string::npos)
        << err;
}

// The rollback ring keeps each snapshot as the memory pages written since the one before; with the
// verification switch each peer also keeps the full snapshot of every tick its ring stores, and
// checks every load from the ring against it: the ring's snapshot stands for that full snapshot byte
// for byte, and the machine loaded from it shows the digests it had at the save.
TEST(DemoNetplayRing, OverALossyJitteryLinkEveryRingLoadRebuildsTheFullSnapshotOfItsTick)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    MatchResult r;
    play_over_the_lossy_link("rollback", {{"PSX_RB_SNAP_VERIFY", "1"}}, &r);
    if (IsSkipped() || HasFatalFailure())
        return;
    expect_same_game(r);
    expect_rollbacks(r);
    size_t verified = 0;
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(r.err[seat].find("corvane: rb snap VERIFY FAIL"), std::string::npos) << "seat " << seat << "\n"
                                                                                         << r.err[seat];
        verified += corvane_test::lines_with(r.err[seat], "corvane: rb snap verify ok tick=").size();
    }
    EXPECT_GT(verified, 0u) << "no load from the ring was checked\n" << r.err[0] << r.err[1];
    std::printf("ring loads checked against their full snapshots: %zu\n", verified);
}

// A match started from the command line whose other player is gone: the peer left behind says so
// and fails, where the player's own Escape would end with 0.
TEST(DemoNetplayEnd, APeerThatIsGoneEndsTheOtherWithItsReasonAndAFailingStatus)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::string addresses[2] = {"127.0.0.1", "127.0.0.1"};
    const std::vector<std::string> none[2];
    Match match("rollback", kLoopbackDelay, kUnlimitedFrames, addresses, none);
    // The host goes once the guest's digests show the match well past its first ticks, where the
    // session starts watching whether the peer still answers.
    const auto deadline = std::chrono::steady_clock::now() + kMatchLimit;
    const auto last_tick = [&] {
        const std::map<uint32_t, LiveDigest> digests = live_digests(match.runs[1]->err());
        return digests.empty() ? 0u : digests.rbegin()->first;
    };
    while (last_tick() < kWatchedTick && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(last_tick(), kWatchedTick) << match.runs[1]->err();
    match.runs[0]->signal(SIGKILL);
    EXPECT_EQ(match.runs[1]->wait(kMatchLimit), 1) << match.runs[1]->err();
    EXPECT_NE(match.runs[1]->err().find("corvane: netplay session ended: the other player stopped answering "
                                        "(netplay_peer_disconnect)\n"),
              std::string::npos)
        << match.runs[1]->err();
}

}  // namespace
