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
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/demo/demo_product.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/support/log_lines.h"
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

using corvane_test::lines_reading_as;
using corvane_test::number_after;

// Where a line starts in the text it was read from.
size_t position_in(const std::string& text, std::string_view line) { return size_t(line.data() - text.data()); }

// One trace's line (its shape, as corvane_test::reads_as reads it), and the key whose value must
// take more than one value over the match (nullptr: none). Most lines come from both peers. How
// many predictions a match misses depends on the machine's load, so the lines of snapshot loads
// come from every peer that loaded one (the resume from one of them at least, once a load was
// followed by more play: an episode given up drops its resume), and those of tip production from
// every peer that replayed frames; a peer may have replayed at one tick only, so their ticks need
// not vary.
enum Peers { kBoth, kLoaded, kAnyLoaded, kReplaying };
struct TraceCase {
    const char* name;
    const char* line;
    const char* varying;
    Peers peers = kBoth;
};

const TraceCase kTraces[] = {
    {"start-bisect at capture",
     "corvane: start-bisect n={d} mode=online path=cap wall_ms={d} sim={d} sdl=na cap={b} deb=na sio=na "
     "latch={b} tip_hold={b} resim={b}",
     " sim="},
    {"start-bisect at staging",
     "corvane: start-bisect n={d} mode=online path=stage wall_ms={d} sim={d} sdl=na cap={b} deb={b} sio=na "
     "latch={b} tip_hold={b} resim={b}",
     " sim="},
    {"start-bisect at tip production",
     "corvane: start-bisect n={d} mode=online path=tip wall_ms={d} sim={d} sdl=na cap={b} deb={b} sio=na "
     "latch=1 tip_hold={b} resim={b}",
     nullptr, kReplaying},
    {"start-bisect at the serial port",
     "corvane: start-bisect n={d} mode=online path=sio wall_ms={d} sim={d} sdl=na cap=na deb=na sio={b} "
     "latch={b} tip_hold={b} resim={b}",
     " sim="},
    {"start-consumer online",
     "corvane: start-consumer n={d} mode=online sim={d} slot={b} start={b} edge={w} buttons={x4} wall_ms={d} "
     "resim={b}",
     " sim="},
    {"pad-trace at capture",
     "corvane: rb pad-trace dev slot={b} sim={d} buttons={x4} host=0 fallback=0 sdl_start=0 tip_hold={b} "
     "resim={b} episode={b} D={d}",
     " buttons="},
    {"pad-trace at staging",
     "corvane: rb pad-trace {stage|live-only} slot={b} sim={d} buttons={x4} tip_hold={b} resim={b} episode={b} D={d}",
     " buttons="},
    {"pad-trace at tip production",
     "corvane: rb pad-trace tip-produce slot={b} sim={d} buttons={x4} tip_hold={b} resim={b} episode={b} D={d}",
     nullptr, kReplaying},
    {"pad-trace at the serial port",
     "corvane: rb pad-trace sio slot={b} sim={d} buttons={x4} tip_hold={b} resim={b} episode={b} D={d}", " buttons="},
    {"SPU part digests", "corvane: rb spu parts sim={d} regs={x8} voices={x8} tail={x8}", " regs="},
    {"CD bisect per tick",
     "corvane: rb cd-bisect sim={d} cyc={d} csv={d} pc={x8} i_stat={x8} clk={x8} cd={x8} rd={-d} reading={b} "
     "present_d={-d} pend={b}/{-d} pend_cmd={x2} div={d} lba={-d} rMSF={d2}:{d2}:{d2} mode={x2} irq_f={x2} "
     "irq_e={x2} sec_av={d} sec_pos={d} mdec_age={d} mdec_busy={d} in={d} out={d}/{d} depth24={b} xa={b} "
     "fmv_pend={b}",
     " cyc="},
    {"CD commands in the window", "corvane: rb cd-cmd {ISSUE|QUEUE|DONE} sim={d} cyc={d} {*}", " cyc="},
    {"resume after a snapshot load",
     "corvane: rb flush_resume pc=0x{x8} depth24={b} mdec_recent={b} media={b} cd_reading={b} read_delay={-d} "
     "xa={b} fmv_pending={b} i_stat={x8} sr={x8}",
     nullptr, kAnyLoaded},
    {"pad continuity after a snapshot load",
     "corvane: rb snap-load pad continuity slot={b} sdl={x4} sample={x4} seed={x4} sio={x4} merged={x4}",
     nullptr, kLoaded},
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
inline constexpr const char* kReplayedLine = "corvane: start-bisect n={d} mode=online path=sio {*} resim=1";
inline constexpr const char* kSnapshotApplied = "corvane: rb {snap|realign|tip-extend snap} applied tick={d} pc=0x{*}";
bool replayed(const Peer& peer) { return !lines_reading_as(peer.err, kReplayedLine).empty(); }
bool loaded(const Peer& peer) { return !lines_reading_as(peer.err, kSnapshotApplied).empty(); }
// It loaded one and played on for a while after it (a load in the match's last frames may end with
// the match before its resume).
bool loaded_and_played_on(const Peer& peer)
{
    const std::vector<std::string_view> loads = lines_reading_as(peer.err, kSnapshotApplied);
    return !loads.empty() &&
           peer.err.find("corvane: rb live dig local sim=", position_in(peer.err, loads.front())) != std::string::npos;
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
        int printed = 0;
        for (int seat = 0; seat < 2; ++seat) {
            const std::vector<std::string_view> found = lines_reading_as(match[seat].err, c.line);
            if (expected_of(c.peers, match[seat])) {
                EXPECT_FALSE(found.empty()) << "seat " << seat;
            }
            if (found.empty())
                continue;
            ++printed;
            if (c.varying == nullptr)
                continue;
            std::set<std::string_view> values;
            for (std::string_view line : found)
                values.insert(corvane_test::word_after(line, c.varying));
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
    for (int seat = 0; seat < 2; ++seat) {
        const std::string& err = match[seat].err;
        uint32_t armed_end = 0;
        size_t into_read = 0;
        for (std::string_view line : lines_reading_as(
                 err, "corvane: rb flush_resume pc=0x{x8} depth24={b} mdec_recent={b} media={b} cd_reading={b} {*}")) {
            uint32_t media = 0, reading = 0;
            ASSERT_TRUE(number_after(line, " media=", &media) && number_after(line, " cd_reading=", &reading)) << line;
            into_read += media == 1 || reading == 1 ? 1 : 0;
        }
        const std::vector<std::string_view> arms =
            lines_reading_as(err, "corvane: rb CD bisect arm sim={d}..{d} (media flush_resume)");
        EXPECT_EQ(arms.size(), into_read) << "seat " << seat;
        for (std::string_view line : arms) {
            uint32_t from = 0, to = 0;
            ASSERT_TRUE(number_after(line, " sim=", &from) && number_after(line, "..", &to)) << line;
            EXPECT_EQ(to, from + kBisectArmSpan) << line;
            armed_end = std::max(armed_end, to);
        }
        // Where the peer loaded a snapshot: the machine goes on from the snapshot's timeline.
        std::vector<size_t> loads;
        for (std::string_view line : lines_reading_as(err, kSnapshotApplied))
            loads.push_back(position_in(err, line));
        uint64_t last_cycles = 0;
        uint32_t last_sim = 0;
        size_t last_at = 0;
        for (std::string_view line : lines_reading_as(err, "corvane: rb cd-bisect sim={d} cyc={d} {*}")) {
            uint32_t sim = 0;
            uint64_t cycles = 0;
            ASSERT_TRUE(number_after(line, " sim=", &sim) && number_after(line, " cyc=", &cycles)) << line;
            const size_t at = position_in(err, line);
            EXPECT_GE(sim, kBisectLo) << line;
            EXPECT_LE(sim, std::max(kBisectHi, armed_end)) << line;
            // A replay goes back to an earlier tick and a load to the snapshot's machine; from one
            // tick to the next of one timeline the machine moved on.
            const bool loaded_between = std::any_of(loads.begin(), loads.end(),
                                                    [&](size_t load) { return load > last_at && load < at; });
            if (sim == last_sim + 1 && !loaded_between) {
                EXPECT_GT(cycles, last_cycles) << line;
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
    for (int seat = 0; seat < 2; ++seat) {
        for (std::string_view line : lines_reading_as(match[seat].err, kTraces[std::size(kTraces) - 1].line)) {
            uint32_t sample = 0, seed = 0, sio = 0, merged = 0;
            ASSERT_TRUE(number_after(line, " sample=", &sample, 16) && number_after(line, " seed=", &seed, 16) &&
                        number_after(line, " sio=", &sio, 16) && number_after(line, " merged=", &merged, 16))
                << line;
            EXPECT_EQ(merged, sample & seed) << line;
            EXPECT_EQ(sio, merged) << line;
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
