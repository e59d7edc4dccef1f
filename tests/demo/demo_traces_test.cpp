// The developer traces of a match, as a developer lines two peers' logs up: two corvane processes
// play the demo headless over 127.0.0.1 in rollback mode, each with its own scripted pad and no
// wait before it predicts the other's input, so that prediction misses, snapshot loads and
// replays really happen. Every trace of the session is on, and each must print its lines with
// figures that follow the match (not one constant value), and the lines that derive one figure
// from others must agree with themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/temp_folder.h"

namespace {

inline constexpr uint32_t kFrames = 1500;
inline constexpr auto kMatchLimit = std::chrono::minutes(8);
// The CD bisect's traced ticks, and the span a resume into a read adds.
inline constexpr uint32_t kBisectLo = 5, kBisectHi = 60, kBisectArmSpan = 48;

struct Peer {
    int status = -1;
    std::string err;
};

// Plays one match to its end; each peer's status and standard error.
std::vector<Peer> play()
{
    corvane_test::TempFolder folders[2] = {corvane_test::TempFolder("corvane_traces_host"),
                                           corvane_test::TempFolder("corvane_traces_guest")};
    const uint16_t ports[2] = {demo_product::free_udp_port(), demo_product::free_udp_port()};
    std::unique_ptr<demo_product::Run> runs[2];
    for (int seat = 0; seat < 2; ++seat) {
        demo_product::lay_out(folders[seat].path(), CORVANE_PROGRAM, CORVANE_PRODUCT_DIR);
        auto env = demo_product::headless_env(kFrames);
        env["PSX_NET_MODE"] = "rollback";
        env["PSX_NET_SCRIPTED_PAD"] = seat == 0 ? "11" : "22";
        env["PSX_RB_INVENT_GRACE_MS"] = "0";
        env["PSX_START_BISECT"] = "1";
        env["PSX_START_CONSUMER"] = "1";
        env["PSX_RB_PAD_TRACE"] = "1";
        env["PSX_RB_SPU_PARTS"] = "1";
        env["PSX_RB_CD_BISECT"] = std::to_string(kBisectLo) + "-" + std::to_string(kBisectHi);
        const int other = 1 - seat;
        const std::vector<std::string> args = {"--headless",
                                               "--net-slot",
                                               std::to_string(seat),
                                               "--net-bind",
                                               "127.0.0.1:" + std::to_string(ports[seat]),
                                               "--net-peer",
                                               "127.0.0.1:" + std::to_string(ports[other]),
                                               "--net-session-id",
                                               "58",
                                               "--net-delay",
                                               "0"};
        runs[seat] = std::make_unique<demo_product::Run>(folders[seat].path(), args, env);
    }
    std::vector<Peer> peers(2);
    for (int seat = 0; seat < 2; ++seat) {
        peers[seat].status = runs[seat]->wait(kMatchLimit);
        peers[seat].err = runs[seat]->err();
    }
    return peers;
}

std::vector<std::smatch> lines_of(const std::string& text, const std::regex& line)
{
    std::vector<std::smatch> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(*it);
    return out;
}

unsigned long hex(const std::ssub_match& m) { return std::stoul(m.str(), nullptr, 16); }

// One trace's line, and the field (a group of the pattern) that must take more than one value over
// the match (0: none). Most lines come from both peers. How many predictions a match misses depends
// on the machine's load, so the lines of snapshot loads come from every peer that loaded one (the
// resume from one of them at least, once a load was followed by more play: an episode given up
// drops its resume), and those of tip production from every peer that replayed frames; a peer may
// have replayed at one tick only, so their ticks need not vary.
enum Peers { kBoth, kLoaded, kAnyLoaded, kReplaying };
struct TraceCase {
    const char* name;
    const char* line;
    int varying;
    Peers peers = kBoth;
};

const TraceCase kTraces[] = {
    {"start-bisect at capture",
     R"(corvane: start-bisect n=\d+ mode=online path=cap wall_ms=\d+ sim=(\d+) sdl=na cap=[01] deb=na sio=na latch=[01] tip_hold=[01] resim=[01]\n)",
     1},
    {"start-bisect at staging",
     R"(corvane: start-bisect n=\d+ mode=online path=stage wall_ms=\d+ sim=(\d+) sdl=na cap=[01] deb=[01] sio=na latch=[01] tip_hold=[01] resim=[01]\n)",
     1},
    {"start-bisect at tip production",
     R"(corvane: start-bisect n=\d+ mode=online path=tip wall_ms=\d+ sim=(\d+) sdl=na cap=[01] deb=[01] sio=na latch=1 tip_hold=[01] resim=[01]\n)",
     0, kReplaying},
    {"start-bisect at the serial port",
     R"(corvane: start-bisect n=\d+ mode=online path=sio wall_ms=\d+ sim=(\d+) sdl=na cap=na deb=na sio=[01] latch=[01] tip_hold=[01] resim=[01]\n)",
     1},
    {"start-consumer online", R"(corvane: start-consumer n=\d+ mode=online sim=(\d+) slot=[01] start=[01] edge=\S+ buttons=[0-9a-f]{4} wall_ms=\d+ resim=[01]\n)", 1},
    {"pad-trace at capture",
     R"(corvane: rb pad-trace dev slot=[01] sim=\d+ buttons=([0-9a-f]{4}) host=0 fallback=0 sdl_start=0 tip_hold=[01] resim=[01] episode=[01] D=\d+\n)",
     1},
    {"pad-trace at staging",
     R"(corvane: rb pad-trace (?:stage|live-only) slot=[01] sim=\d+ buttons=([0-9a-f]{4}) tip_hold=[01] resim=[01] episode=[01] D=\d+\n)",
     1},
    {"pad-trace at tip production",
     R"(corvane: rb pad-trace tip-produce slot=[01] sim=(\d+) buttons=[0-9a-f]{4} tip_hold=[01] resim=[01] episode=[01] D=\d+\n)",
     0, kReplaying},
    {"pad-trace at the serial port",
     R"(corvane: rb pad-trace sio slot=[01] sim=\d+ buttons=([0-9a-f]{4}) tip_hold=[01] resim=[01] episode=[01] D=\d+\n)", 1},
    {"SPU part digests", R"(corvane: rb spu parts sim=(\d+) regs=([0-9a-f]{8}) voices=[0-9a-f]{8} tail=[0-9a-f]{8}\n)", 2},
    {"CD bisect per tick",
     R"(corvane: rb cd-bisect sim=(\d+) cyc=(\d+) csv=\d+ pc=([0-9a-f]{8}) i_stat=[0-9a-f]{8} clk=[0-9a-f]{8} cd=[0-9a-f]{8} rd=-?\d+ reading=[01] present_d=-?\d+ pend=[01]/-?\d+ pend_cmd=[0-9a-f]{2} div=\d+ lba=-?\d+ rMSF=\d\d:\d\d:\d\d mode=[0-9a-f]{2} irq_f=[0-9a-f]{2} irq_e=[0-9a-f]{2} sec_av=\d+ sec_pos=\d+ mdec_age=\d+ mdec_busy=\d+ in=\d+ out=\d+/\d+ depth24=[01] xa=[01] fmv_pend=[01]\n)",
     2},
    {"CD commands in the window", R"(corvane: rb cd-cmd (?:ISSUE|QUEUE|DONE) sim=\d+ cyc=(\d+) )", 1},
    {"resume after a snapshot load",
     R"(corvane: rb flush_resume pc=0x[0-9a-f]{8} depth24=[01] mdec_recent=[01] media=[01] cd_reading=[01] read_delay=-?\d+ xa=[01] fmv_pending=[01] i_stat=[0-9a-f]{8} sr=[0-9a-f]{8}\n)",
     0, kAnyLoaded},
    {"pad continuity after a snapshot load",
     R"(corvane: rb snap-load pad continuity slot=[01] sdl=[0-9a-f]{4} sample=([0-9a-f]{4}) seed=([0-9a-f]{4}) sio=([0-9a-f]{4}) merged=([0-9a-f]{4})\n)",
     0, kLoaded},
};

// Both peers ended by themselves, and each trace's switch announced itself on both. (How a match
// ends is the netplay test's matter: with no wait before predicting, a replay that comes out unlike
// the peer's state can end it early.)
void check_ended_and_announced(const std::vector<Peer>& match)
{
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_NE(match[seat].status, -1) << "seat " << seat << " outlived its time";
        for (const char* announce :
             {"corvane: start-bisect ON (PSX_START_BISECT=1", "corvane: start-consumer ON (PSX_START_CONSUMER=1",
              "corvane: rb pad-trace ON (PSX_RB_PAD_TRACE=1", "corvane: rb SPU part digests on (PSX_RB_SPU_PARTS=1",
              "corvane: rb CD bisect ON sim=5..60 +arm=48 "})
            EXPECT_NE(match[seat].err.find(announce), std::string::npos) << "seat " << seat << ": " << announce;
    }
}

// A peer replayed frames when the game got its pad during a resimulation; it loaded a snapshot when
// the rollback host says it applied one.
bool replayed(const Peer& peer)
{
    static const std::regex line(R"(corvane: start-bisect n=\d+ mode=online path=sio [^\n]* resim=1\n)");
    return std::regex_search(peer.err, line);
}
bool loaded(const Peer& peer)
{
    static const std::regex line(R"(corvane: rb (?:snap|realign|tip-extend snap) applied tick=\d+ pc=0x)");
    return std::regex_search(peer.err, line);
}
// It loaded one and played on for a while after it (a load in the match's last frames may end with
// the match before its resume).
bool loaded_and_played_on(const Peer& peer)
{
    static const std::regex line(R"(corvane: rb (?:snap|realign|tip-extend snap) applied tick=\d+ pc=0x)");
    auto it = std::sregex_iterator(peer.err.begin(), peer.err.end(), line);
    if (it == std::sregex_iterator())
        return false;
    const size_t first = size_t(it->position());
    return peer.err.find("corvane: rb live dig local sim=", first) != std::string::npos;
}

// Whether this peer must have printed the trace's lines.
bool expected_of(Peers peers, const Peer& peer)
{
    switch (peers) {
    case kBoth: return true;
    case kLoaded: return loaded(peer);
    case kReplaying: return replayed(peer);
    case kAnyLoaded: return false;
    }
    return false;
}

void check_each_trace(const std::vector<Peer>& match)
{
    for (int seat = 0; seat < 2; ++seat)
        std::printf("seat %d: %s, %s\n", seat, loaded(match[seat]) ? "loaded snapshots" : "loaded no snapshot",
                    replayed(match[seat]) ? "replayed frames" : "replayed no frame");
    for (const TraceCase& c : kTraces) {
        SCOPED_TRACE(c.name);
        const std::regex line(c.line);
        int printed = 0;
        for (int seat = 0; seat < 2; ++seat) {
            const std::vector<std::smatch> found = lines_of(match[seat].err, line);
            if (expected_of(c.peers, match[seat])) {
                EXPECT_FALSE(found.empty()) << "seat " << seat;
            }
            if (found.empty())
                continue;
            ++printed;
            if (c.varying == 0)
                continue;
            std::set<std::string> values;
            for (const std::smatch& m : found)
                values.insert(m[c.varying].str());
            EXPECT_GE(values.size(), 2u) << "seat " << seat << ": always " << *values.begin();
        }
        if (c.peers == kAnyLoaded && (loaded_and_played_on(match[0]) || loaded_and_played_on(match[1]))) {
            EXPECT_GT(printed, 0);
        }
    }
}

// The per-tick line belongs to the traced ticks or to a window a resume into a read opened, and the
// machine's cycle count moves on from tick to tick.
void check_cd_bisect_window(const std::vector<Peer>& match)
{
    const std::regex tick(R"(corvane: rb cd-bisect sim=(\d+) cyc=(\d+) )");
    const std::regex resume(R"(corvane: rb flush_resume pc=0x[0-9a-f]{8} depth24=[01] mdec_recent=[01] media=([01]) cd_reading=([01]) )");
    const std::regex arm(R"(corvane: rb CD bisect arm sim=(\d+)\.\.(\d+) \(media flush_resume\)\n)");
    const std::regex snapshot_applied(R"(corvane: rb (?:snap|realign|tip-extend snap) applied tick=\d+ pc=0x)");
    for (int seat = 0; seat < 2; ++seat) {
        const std::string& err = match[seat].err;
        uint32_t armed_end = 0;
        size_t into_read = 0;
        for (const std::smatch& m : lines_of(err, resume))
            into_read += m[1].str() == "1" || m[2].str() == "1" ? 1 : 0;
        const std::vector<std::smatch> arms = lines_of(err, arm);
        EXPECT_EQ(arms.size(), into_read) << "seat " << seat;
        for (const std::smatch& m : arms) {
            EXPECT_EQ(std::stoul(m[2].str()), std::stoul(m[1].str()) + kBisectArmSpan) << m.str();
            armed_end = std::max<uint32_t>(armed_end, uint32_t(std::stoul(m[2].str())));
        }
        // Where the peer loaded a snapshot: the machine goes on from the snapshot's timeline.
        std::vector<size_t> loads;
        for (const std::smatch& m : lines_of(err, snapshot_applied))
            loads.push_back(size_t(m.position()));
        uint64_t last_cycles = 0;
        uint32_t last_sim = 0;
        size_t last_at = 0;
        for (const std::smatch& m : lines_of(err, tick)) {
            const uint32_t sim = uint32_t(std::stoul(m[1].str()));
            const uint64_t cycles = std::stoull(m[2].str());
            const size_t at = size_t(m.position());
            EXPECT_GE(sim, kBisectLo) << m.str();
            EXPECT_LE(sim, std::max(kBisectHi, armed_end)) << m.str();
            // A replay goes back to an earlier tick and a load to the snapshot's machine; from one
            // tick to the next of one timeline the machine moved on.
            const bool loaded_between = std::any_of(loads.begin(), loads.end(),
                                                    [&](size_t load) { return load > last_at && load < at; });
            if (sim == last_sim + 1 && !loaded_between) {
                EXPECT_GT(cycles, last_cycles) << m.str();
            }
            last_sim = sim;
            last_cycles = cycles;
            last_at = at;
        }
    }
}

// After a snapshot load the port keeps a button the player still holds: the merged word is the
// sample and the port's word together (active low), and it is what the port holds afterwards.
void check_pad_continuity(const std::vector<Peer>& match)
{
    const std::regex line(kTraces[std::size(kTraces) - 1].line);
    for (int seat = 0; seat < 2; ++seat) {
        for (const std::smatch& m : lines_of(match[seat].err, line)) {
            EXPECT_EQ(hex(m[4]), hex(m[1]) & hex(m[2])) << m.str();
            EXPECT_EQ(hex(m[3]), hex(m[4])) << m.str();
        }
    }
}

TEST(DemoTraces, TheSessionTracesPrintWhatTheMatchDid)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::vector<Peer> match = play();
    check_ended_and_announced(match);
    check_each_trace(match);
    check_cd_bisect_window(match);
    check_pad_continuity(match);
}

}  // namespace
