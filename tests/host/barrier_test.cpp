// The netplay admission barrier's stall limits and exits, over a scripted session and a fake clock.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_exit.h"
#include "host/host_settings.h"
#include "host/netplay_barrier.h"
#include "host/scripted_pad.h"
#include "host/session_end.h"
#include "runtime/core/psx_scheduler.h"
#include "runtime/diag/debug_server.h"
#include "tests/host/host_fixture.h"

namespace {

// The developer's Start-bisect switches are read once per process, so they are set before anything
// reads them.
const int kStartBisectOn = setenv("PSX_START_BISECT", "1", 1) | setenv("PSX_START_BISECT_SPIN", "1", 1);

// The scripted session: what it answers, and what the barrier did to it.
struct Script {
    int running = 0;
    int in_load = 0;
    int admit_after = -1;  // passes until admission; -1 never
    int needs_sample = 0;
    uint32_t tick = 0;
    int passes = 0;
    int shutdowns = 0;
    int staged = 0;
    PsxNetPad last_pad{};
    corvane_test::FakeClock* clock = nullptr;
};
Script s;

// Each pass waits 250 ms for a datagram, so minutes of stall take a few hundred passes.
constexpr uint64_t kPassMs = 250;

const NetplayCoreOps kScriptOps = {
    [] { return 1; },
    [] { return s.running; },
    [] {},
    [] {},
    [] { return s.in_load; },
    [] { return uint32_t(0); },
    [](uint32_t) { return 0; },
    [] { return 0; },
    [](char* text, int size, uint32_t* sim, int* lead) {
        std::snprintf(text, size_t(size), "%s", "");
        *sim = 7;
        *lead = 2;
    },
    [](uint32_t*, uint32_t*, uint32_t*) { return 0; },
    [] { return s.needs_sample; },
    [] { return 0; },
    [] { return 0; },
    [] { return -1; },
    [](const PsxNetPad* pad) {
        ++s.staged;
        s.last_pad = *pad;
    },
    [] { return s.tick; },
    [] { return s.admit_after >= 0 && ++s.passes > s.admit_after ? 1 : 0; },
    [](int) { s.clock->advance_ms(kPassMs); },
    [] { ++s.shutdowns; },
};

struct ExitCalled {
    int status;
};

struct BarrierTest : HostTest {
    void SetUp() override
    {
        HostTest::SetUp();
        s = Script{};
        s.clock = &clock;
        host_settings_edit().headless = 1;
        netplay_barrier_set_core(&kScriptOps);
    }

    // Runs the barrier; the fake-clock milliseconds it took.
    uint64_t run_ms()
    {
        const uint64_t t0 = clock.now;
        netplay_barrier_admit();
        return (clock.now - t0) / corvane_test::FakeClock::kTicksPerMs;
    }
};

TEST_F(BarrierTest, StallLimitsEndTheSessionWithTheirReasons)
{
    struct Row {
        int running, in_load;
        const char* reason;
        uint64_t limit_ms;
    };
    const Row rows[] = {
        {0, 1, "netplay_load_stall", kBarrierLoadStallMs},
        {0, 0, "netplay_link_stall", kBarrierLinkStallMs},
        {1, 0, "netplay_admit_stall", kBarrierAdmitStallMs},
    };
    host_settings_edit().netplay_from_lobby = 1;
    for (const Row& r : rows) {
        s = Script{};
        s.clock = &clock;
        s.running = r.running;
        s.in_load = r.in_load;
        psx_clear_return_to_lobby();
        const uint64_t took = run_ms();
        EXPECT_GE(took, r.limit_ms) << r.reason;
        EXPECT_LT(took, r.limit_ms + 2 * kPassMs) << r.reason;
        EXPECT_STREQ(psx_crash_trace_exit_origin(), r.reason);
        EXPECT_EQ(s.shutdowns, 1) << r.reason;
        EXPECT_TRUE(psx_return_to_lobby_requested()) << r.reason;
    }
}

TEST_F(BarrierTest, OutsideTheLobbyAFaultExitsWithItsReasonAndEscapeWithZero)
{
    static int shutdowns = 0;
    host_set_shutdown_runtime([] { ++shutdowns; });
    host_set_exit_hook([](int status) { throw ExitCalled{status}; });
    const struct {
        const char* reason;
        bool through_barrier;  // a stall of the scripted session, else the soft exit called as the host does
        int status;
        const char* line;
    } cases[] = {
        {"netplay_admit_stall", true, kNetplayFaultExitStatus,
         "corvane: netplay session ended: the other player's input stopped arriving (netplay_admit_stall)\n"},
        {"netplay_peer_disconnect", false, kNetplayFaultExitStatus,
         "corvane: netplay session ended: the other player stopped answering (netplay_peer_disconnect)\n"},
        {"netplay_load_failed", false, kNetplayFaultExitStatus,
         "corvane: netplay session ended: a shared state could not be loaded (netplay_load_failed)\n"},
        {"netplay_escape", false, 0, ""},
        {"netplay_barrier_escape", false, 0, ""},
    };
    for (const auto& c : cases) {
        shutdowns = 0;
        s = Script{};
        s.clock = &clock;
        s.running = 1;
        testing::internal::CaptureStderr();
        try {
            if (c.through_barrier)
                netplay_barrier_admit();
            else
                netplay_soft_exit(c.reason);
            ADD_FAILURE() << c.reason << ": no exit";
        } catch (const ExitCalled& e) {
            EXPECT_EQ(e.status, c.status) << c.reason;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.line[0] != '\0')
            EXPECT_NE(err.find(c.line), std::string::npos) << err;
        else
            EXPECT_EQ(err, "") << c.reason;
        EXPECT_EQ(shutdowns, 1) << c.reason;
        EXPECT_STREQ(psx_crash_trace_exit_origin(), c.reason);
        EXPECT_FALSE(psx_return_to_lobby_requested());
    }
}

// The Start-bisect samples of the barrier: a headless peer's capture of each pass ("cap", with no
// sample of a real device), and a windowed peer's waiting passes with no sample due ("spin").
TEST_F(BarrierTest, StartBisectLogsTheCaptureAndTheWaitingPasses)
{
    const struct {
        int headless, needs_sample;
        const char* line;
    } cases[] = {
        {1, 1, " path=cap wall_ms="},
        {0, 0, " path=spin wall_ms="},
    };
    for (const auto& c : cases) {
        s = Script{};
        s.clock = &clock;
        s.running = 1;
        s.tick = 41;
        s.admit_after = 3;
        s.needs_sample = c.needs_sample;
        host_settings_edit().headless = c.headless;
        testing::internal::CaptureStderr();
        run_ms();
        const std::string err = testing::internal::GetCapturedStderr();
        size_t n = 0;
        for (size_t at = err.find(c.line); at != std::string::npos; at = err.find(c.line, at + 1)) {
            ++n;
            const std::string line = err.substr(at, err.find('\n', at) - at);
            EXPECT_NE(line.find(" sim=41 "), std::string::npos) << line;
            EXPECT_NE(line.find(c.headless ? " sdl=na cap=0 deb=na sio=na latch=0 " : " sdl=0 cap=na deb=na sio=na latch=1 "),
                      std::string::npos)
                << line;
        }
        // One sample per pass of the barrier, the admitted one included.
        EXPECT_EQ(n, 4u) << err;
    }
}

TEST_F(BarrierTest, HeadlessPeerStagesTheNeutralPadEveryPassUntilAdmitted)
{
    s.running = 1;
    s.needs_sample = 1;
    s.admit_after = 3;
    const uint64_t took = run_ms();
    EXPECT_EQ(s.staged, 4);
    EXPECT_EQ(std::memcmp(&s.last_pad, &kNeutralNetPad, sizeof(PsxNetPad)), 0);
    EXPECT_EQ(took, 3 * kPassMs);
    EXPECT_EQ(s.shutdowns, 0);
}

// The buttons a headless peer stages at ticks 0 to ticks-1 with the scripted pad's switch set to
// `seed` (unset when null).
std::vector<uint16_t> staged_buttons(const char* seed, uint32_t ticks)
{
    if (seed != nullptr)
        setenv("PSX_NET_SCRIPTED_PAD", seed, 1);
    else
        unsetenv("PSX_NET_SCRIPTED_PAD");
    scripted_pad_reload();
    std::vector<uint16_t> out;
    for (uint32_t tick = 0; tick < ticks; ++tick) {
        s.tick = tick;
        s.passes = 0;
        netplay_barrier_admit();
        out.push_back(s.last_pad.buttons);
        EXPECT_EQ(std::memcmp(s.last_pad.sticks, kNeutralNetPad.sticks, sizeof s.last_pad.sticks), 0);
    }
    unsetenv("PSX_NET_SCRIPTED_PAD");
    scripted_pad_reload();
    return out;
}

size_t changes(const std::vector<uint16_t>& words)
{
    size_t n = 0;
    for (size_t i = 1; i < words.size(); ++i)
        n += words[i] != words[i - 1];
    return n;
}

// With a seed, a headless peer plays one d-pad direction or nothing, held for a while and then
// changed; two seeds play different input, one seed the same on every run; 0 or no seed is the
// neutral pad.
TEST_F(BarrierTest, AScriptedHeadlessPeerPlaysItsSeedsInput)
{
    constexpr uint32_t kTicks = 600;
    constexpr uint16_t kDpad = 0x00F0;
    s.running = 1;
    s.needs_sample = 1;
    s.admit_after = 0;
    for (const char* off : {static_cast<const char*>(nullptr), "0"})
        for (uint16_t w : staged_buttons(off, kTicks))
            ASSERT_EQ(w, kNeutralNetPad.buttons) << (off ? off : "unset");
    const std::vector<uint16_t> a = staged_buttons("1", kTicks), b = staged_buttons("2", kTicks);
    EXPECT_EQ(staged_buttons("1", kTicks), a);
    size_t differ = 0;
    for (uint32_t t = 0; t < kTicks; ++t) {
        for (uint16_t w : {a[t], b[t]}) {
            const uint16_t pressed = uint16_t(~w);
            EXPECT_EQ(pressed & ~kDpad, 0) << "tick " << t;
            EXPECT_LE(__builtin_popcount(pressed), 1) << "tick " << t;
        }
        differ += a[t] != b[t];
    }
    EXPECT_GT(changes(a), kTicks / 40);
    EXPECT_GT(changes(b), kTicks / 40);
    EXPECT_GT(differ, kTicks / 4);
}

TEST_F(BarrierTest, ReturnsAtOnceWithoutASession)
{
    netplay_barrier_set_core(nullptr);
    EXPECT_EQ(run_ms(), 0u);
}

}  // namespace
