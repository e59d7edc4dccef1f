// The determinism self-check against the small deterministic machine of the netplay tests: the
// frame loop is played here (the interrupt check's poll, one guest frame, the present), and the
// machine's snapshots carry its pads too, as the console's serial-port section does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "netplay/selfcheck/psx_selfcheck.h"
#include "tests/netplay/np_harness.h"
#include "tests/support/log_lines.h"

namespace {

using np_test::g_toy;
using np_test::kToyResumePc;
using np_test::ToyMachine;

// Runs the determinism self-check against a toy machine and judges it by the lines it writes to
// stderr. The fixture binds a machine table and a set of host callbacks, and these reach the
// current rig through two global pointers. A test sets the rig's fault switches, calls init() to
// load settings and restart the window count, then calls run(), which plays presents and returns
// their log. Input goes to the pads live or comes from the self-check during a replay, never both
// in one present.
constexpr uint16_t kReleased = 0xFFFF;
// Run lengths below are computed from this, so it has to equal the boundary the self-check reports
// for its first snapshot.
constexpr uint32_t kFirstWindow = 900;

// Everything the bound callbacks read or write, next to the switches that make a window fail or
// abort. Assigning a fresh Rig{} clears all of it at once, including the toy's clock pointer.
struct Rig {
    ToyMachine toy;
    int64_t clock = 1000;
    uint32_t csv = 0;
    uint64_t host_frame = 0;
    int frozen = 0;
    int hle = 1;
    bool hidden_state = false;  // a value outside the snapshot feeds the machine: replays cannot agree
    bool load_drifts = false;   // a load gives back one byte changed, the same at every load
    uint8_t hidden = 0;
    bool no_safe_pc = false;
    bool irq_due = false;  // every check is about to deliver an interrupt
    bool save_fails = false;
    // Words the mash supplied on live presents, in order. Replayed presents add nothing.
    std::vector<uint16_t> mash_words;
};

// The callbacks capture nothing, so they find the running test's rig here. It is valid only
// between SetUp and TearDown.
Rig* g_rig = nullptr;
constexpr size_t kDriftByte = 9;
constexpr uint8_t kDriftFlip = 0x55;

// Serialized machine first, raw pad array last. The load callback splits the blob from its tail by
// the pads' size, so the two must change together.
std::vector<uint8_t> toy_blob()
{
    std::vector<uint8_t> blob = g_toy->serialize();
    const auto* pads = reinterpret_cast<const uint8_t*>(g_toy->pads);
    blob.insert(blob.end(), pads, pads + sizeof g_toy->pads);
    return blob;
}

const PsxNetMachine* rig_machine()
{
    // Built once and shared by all tests. That works because the lambdas look up g_rig and g_toy
    // at each call instead of keeping a rig from the first test.
    static const PsxNetMachine m = [] {
        PsxNetMachine r = *np_test::toy_machine();
        r.snapshot_raw = [](const CPUState*, uint32_t, uint32_t, uint8_t** data, size_t* size) {
            // A zero return reports failure and leaves both outputs unwritten; the window then
            // aborts with "snap save failed".
            if (g_rig->save_fails)
                return 0;
            // The vector dies with this call, so its bytes are copied into a malloc'd buffer that
            // is handed over through data and not freed here.
            const std::vector<uint8_t> blob = toy_blob();
            *data = static_cast<uint8_t*>(std::malloc(blob.size()));
            std::memcpy(*data, blob.data(), blob.size());
            *size = blob.size();
            return 1;
        };
        r.snapshot_load = [](const uint8_t* d, size_t n, uint32_t, uint32_t, CPUState*) {
            const size_t pads = sizeof g_toy->pads;
            // The length test must come first: with a blob shorter than the pads, n - pads would
            // wrap to a huge size. Pads are written only after the machine itself was restored.
            if (n < pads || !g_toy->restore(std::vector<uint8_t>(d, d + n - pads)))
                return 0;
            std::memcpy(g_toy->pads, d + n - pads, pads);
            // The flip lands on a byte the restore has just rewritten, so it does not toggle from
            // load to load: a saved 0x00 becomes 0x55 each time. Replays therefore agree with each
            // other but not with the saved state.
            if (g_rig->load_drifts)
                g_toy->ram[kDriftByte] ^= kDriftFlip;
            return 1;
        };
        // Zero stands for no resumable address, which keeps the self-check from taking its
        // snapshot.
        r.last_irq_check_pc = [] { return g_rig->no_safe_pc ? 0u : kToyResumePc; };
        r.interrupt_in_flight = [](const CPUState*) { return int(g_rig->irq_due); };
        return r;
    }();
    return &m;
}

// Initialized by position, so the order of these lambdas has to follow the struct's members. The
// empty ones stand for host work the toy does not need.
const PsxSelfcheckHost kRigHost = {
    [] { return g_rig->hle; },
    [] { return 0; },
    [] { return 1; },
    [] { return 0; },
    [](int freeze) { g_rig->frozen = freeze; },
    [] { return g_rig->frozen; },
    [](int slot, uint16_t buttons, const uint8_t sticks[4], int analog) {
        // Writes to slots other than the first two are dropped.
        if (slot < 2)
            g_toy->pads[slot] = PsxNetPad{buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, uint8_t(analog), 1};
    },
    [] { return g_toy->cycles; },
    [] { return g_rig->csv; },
    [](uint32_t v) { g_rig->csv = v; },
    [] { return g_rig->host_frame; },
    [](uint64_t v) { g_rig->host_frame = v; },
    [](CPUState*) {},
    [] {},
    [](uint32_t) {},
    [](const char*) {},
    [](PsxSelfcheckAmbient* a) { *a = PsxSelfcheckAmbient{}; },
};

class SelfCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings left in the caller's environment would otherwise change intervals and spans
        // under the tests.
        for (const char* name : kVariables)
            unsetenv(name);
        g_rig = &rig_;
        g_toy = &rig_.toy;
        rig_.toy.clock = &rig_.clock;
        rig_.toy.cpu.gpr[31] = 0;
        psx_netplay_bind_machine(rig_machine());
        psx_selfcheck_bind_host(&kRigHost);
    }
    void TearDown() override
    {
        psx_netplay_set_active(0);
        for (const char* name : kVariables)
            unsetenv(name);
        // Reloaded only after the variables are gone, so that the next test does not start with
        // this one's settings.
        psx_selfcheck_reload_env();
        psx_selfcheck_init(nullptr, 0, 0);
        // Both tables are unbound before the globals are cleared, because their callbacks
        // dereference g_rig and g_toy without a check.
        psx_selfcheck_bind_host(nullptr);
        psx_netplay_bind_machine(nullptr);
        g_toy = nullptr;
        g_rig = nullptr;
    }

    // Variables from an earlier init() in the same test stay set unless the new map overrides
    // them, so a looping test must name each setting that differs between its cases. Window
    // numbering and the present count start again.
    void init(const std::map<std::string, std::string>& env)
    {
        setenv("PSX_RB_SELFCHECK", "1", 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        psx_selfcheck_reload_env();
        psx_selfcheck_init(&rig_.toy.cpu, 0x1234, kToyResumePc);
    }

    // One turn of the frame loop: a safe point inside the frame, the frame, and its present with
    // the headless pad input (released pads, or the mashing word).
    void present()
    {
        Rig& r = rig_;
        psx_selfcheck_poll(&r.toy.cpu, r.no_safe_pc ? 0 : kToyResumePc);
        // The pc is cleared on both sides of the frame, so neither the frame nor the present that
        // follows starts from an address left by the other.
        if (r.no_safe_pc)
            r.toy.cpu.pc = 0;
        r.toy.run_frame();
        if (r.no_safe_pc)
            r.toy.cpu.pc = 0;
        // The counter is not in the snapshot and keeps counting across loads. With a span of 8,
        // the same frame index in two successive replays gets values 8 apart, so ram[7] differs.
        if (r.hidden_state)
            r.toy.ram[7] = ++r.hidden;
        // Derived from the cycle count alone, so a replay that reaches the same cycles gets the
        // same value.
        r.csv = uint32_t(r.toy.cycles % 977);
        ++r.host_frame;
        // When this returns nonzero the self-check has supplied the recorded input, and writing
        // live pads here would break the replay.
        if (!psx_selfcheck_replay_input()) {
            uint16_t word = kReleased;
            if (psx_selfcheck_mash_override(&word)) {
                r.mash_words.push_back(word);
                r.toy.pads[0] = PsxNetPad{word, {0x80, 0x80, 0x80, 0x80}, 0, 1};
                // The word bypasses the host's pad callback, so it is reported to the self-check
                // separately.
                psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
            } else {
                r.toy.pads[0].buttons = kReleased;
                r.toy.pads[1].buttons = kReleased;
            }
        }
        psx_selfcheck_finish_frame(0);
        // Comes last, so that any state loaded here is what the next poll and frame start from.
        psx_selfcheck_flush_load();
    }

    // Returns only what these presents wrote. Googletest allows one stderr capture at a time, so
    // the caller must not hold one open.
    std::string run(int presents)
    {
        testing::internal::CaptureStderr();
        for (int i = 0; i < presents; ++i)
            present();
        return testing::internal::GetCapturedStderr();
    }

    Rig rig_;

private:
    // A test that sets a new variable must add it here, or it leaks into the tests after it.
    static constexpr const char* kVariables[] = {
        "PSX_RB_SELFCHECK",       "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",      "PSX_RB_SELFCHECK_FAULT",
        "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",     "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"};
};

// Boundaries in log order; a line whose number cannot be read is skipped.
std::vector<uint32_t> snap_boundaries(const std::string& log)
{
    std::vector<uint32_t> out;
    for (std::string_view line : corvane_test::lines_with(log, "snap boundary=")) {
        uint32_t boundary = 0;
        if (corvane_test::number_after(line, "snap boundary=", &boundary))
            out.push_back(boundary);
    }
    return out;
}

// Windows open at present 900 and one interval after each verdict; a window takes the recording,
// the priming replays and three counted replays of one span each. Settings outside their range
// are held to it.
TEST_F(SelfCheck, WindowsFollowTheIntervalAndSpanHeldToTheirRanges)
{
    struct Case {
        std::map<std::string, std::string> env;
        const char* enabled;
        uint32_t interval, span, prime;
    };
    const Case cases[] = {
        {{}, "interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430", 600, 32, 1},
        {{{"PSX_RB_SELFCHECK_INTERVAL", "50"}, {"PSX_RB_SELFCHECK_SPAN", "200"}, {"PSX_RB_SELFCHECK_PRIME", "0"}},
         "interval=120 span=120 fault=0 prime=0", 120, 120, 0},
        {{{"PSX_RB_SELFCHECK_INTERVAL", "1000"}, {"PSX_RB_SELFCHECK_SPAN", "2"}, {"PSX_RB_SELFCHECK_PRIME", "9"},
          {"PSX_RB_SELFCHECK_MASH_RATE", "0"}, {"PSX_RB_SELFCHECK_MASH_SEED", "0"}},
         "interval=1000 span=4 fault=0 prime=4 mash=0 rate=1 seed=1", 1000, 4, 4},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        init(c.env);
        const std::string started = testing::internal::GetCapturedStderr();
        EXPECT_NE(started.find(std::string("corvane: selfcheck enabled ") + c.enabled), std::string::npos) << started;
        // The 4 is the recording plus the three counted replays. With the defaults a window is 32
        // * 5 = 160 presents, so the second opens at 900 + 160 + 600 = 1660 and the run takes
        // 1821.
        const uint32_t window = c.span * (4 + c.prime);
        const uint32_t second = kFirstWindow + window + c.interval;
        const std::string log = run(int(second + window + 1));
        const std::vector<uint32_t> snaps = snap_boundaries(log);
        // Asserted, not just expected, because the next lines index both entries.
        ASSERT_EQ(snaps.size(), 2u) << log;
        EXPECT_EQ(snaps[0], kFirstWindow);
        EXPECT_EQ(snaps[1], second);
        const std::string pass = "PASS warm-resim(#2vs#3) " + std::to_string(c.span) + "/" + std::to_string(c.span);
        EXPECT_NE(log.find("win#1 " + pass), std::string::npos) << log;
        EXPECT_NE(log.find("win#2 " + pass), std::string::npos) << log;
        EXPECT_NE(log.find("(pass=2 fail=0)"), std::string::npos) << log;
        EXPECT_EQ(rig_.frozen, 0) << "the overlay freeze is lifted after each window";
    }
}

// Any difference fails a window: an injected fault (one cold mismatch at the middle frame), a load
// that does not give back the saved state (restore drift only; the replays agree among themselves),
// and state outside the snapshot (every comparison).
TEST_F(SelfCheck, AnyDifferenceFailsTheWindow)
{
    struct Case {
        const char* fault;
        bool hidden_state, load_drifts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"0", false, false,
         {"win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; restore-drift 0/8 (pass=1 fail=0)"}},
        {"1", false, false,
         {"win#1 fault injected idx=4", "win#1 COLD idx=4 parts=ram ",
          "win#1 FAIL warm-resim(#2vs#3) mismatched=0/8 first_idx=0; cold(#1vs#2) mismatched=1/8 first_idx=4; "
          "restore-drift 0/8 (pass=0 fail=1)"}},
        {"0", false, true,
         {"win#1 FAIL warm-resim(#2vs#3) mismatched=0/8 first_idx=0; cold(#1vs#2) mismatched=0/8 first_idx=0; "
          "restore-drift 8/8 (first idx=0 parts=ram) (pass=0 fail=1)"}},
        {"0", true, false,
         {"win#1 DIVERGE idx=0 parts=ram ",
          "win#1 FAIL warm-resim(#2vs#3) mismatched=8/8 first_idx=0; cold(#1vs#2) mismatched=8/8 first_idx=0; "
          "restore-drift 8/8 (first idx=0 parts=ram) (pass=0 fail=1)"}},
    };
    for (const Case& c : cases) {
        rig_.hidden_state = c.hidden_state;
        rig_.load_drifts = c.load_drifts;
        init({{"PSX_RB_SELFCHECK_SPAN", "8"}, {"PSX_RB_SELFCHECK_FAULT", c.fault}});
        // Five spans: the recording, the single default priming replay and three counted ones, 941
        // presents in all.
        const std::string log = run(int(kFirstWindow + 8 * 5 + 1));
        for (const std::string& line : c.expected)
            EXPECT_NE(log.find("corvane: selfcheck " + line), std::string::npos) << line << "\n" << log;
        // The search is case-sensitive: the summary's lowercase "cold(" does not match, only the
        // per-frame COLD lines do.
        EXPECT_EQ(log.find("COLD") != std::string::npos, std::string(c.fault) == "1" || c.hidden_state) << log;
    }
}

// An obstacle aborts only the window it meets; the next one opens one interval later.
TEST_F(SelfCheck, AnObstacleAbortsOnlyItsWindow)
{
    struct Case {
        const char* reason;
        bool no_safe_pc, irq_due, save_fails, savestate_in_record;
    };
    const Case cases[] = {
        {"no BB-edge save opportunity", true, false, false, false},
        {"no BB-edge save opportunity", false, true, false, false},
        {"snap save failed", false, false, true, false},
        {"user savestate during record", false, false, false, true},
    };
    for (const Case& c : cases) {
        rig_.no_safe_pc = c.no_safe_pc;
        rig_.irq_due = c.irq_due;
        rig_.save_fails = c.save_fails;
        init({});
        // Stops just after the first window is due, so that a savestate can be requested while it
        // is still recording.
        std::string log = run(int(kFirstWindow + 2));
        if (c.savestate_in_record) {
            // Zero makes a save to slot 0 pending for exactly one present; -1 means none.
            rig_.toy.pending_save = 0;
            log += run(1);
            rig_.toy.pending_save = -1;
        } else {
            log += run(20);
        }
        const std::string first = std::string("corvane: selfcheck win#1 aborted (") + c.reason + ")";
        const std::string second = std::string("corvane: selfcheck win#2 aborted (") + c.reason + ")";
        EXPECT_NE(log.find(first), std::string::npos) << log;
        EXPECT_EQ(rig_.frozen, 0) << "the overlay freeze is lifted with the abort";
        // Longer than the default interval of 600, so the second window is reached. The switches
        // still hold, so the other obstacles abort it too, while the one-off savestate lets it
        // take its snapshot.
        log += run(700);
        if (c.savestate_in_record)
            EXPECT_NE(log.find("win#2 snap boundary="), std::string::npos) << log;
        else
            EXPECT_NE(log.find(second), std::string::npos) << log;
        // The rig is replaced in place, so g_rig and g_toy stay valid, but the toy's clock pointer
        // is reset and has to be set again.
        rig_ = Rig{};
        rig_.toy.clock = &rig_.clock;
    }
}

// A netplay session turns the self-check off for good, whether the frame loop or the interrupt
// check meets it first.
TEST_F(SelfCheck, StartingNetplaySwitchesItOffForGood)
{
    for (const bool at_present : {true, false}) {
        init({});
        // Three presents past the opening of a window that lasts 160, so the session starts while
        // the self-check is busy and the overlay is frozen.
        run(int(kFirstWindow + 3));
        ASSERT_TRUE(psx_selfcheck_enabled());
        ASSERT_TRUE(psx_selfcheck_resim_active());
        psx_netplay_set_active(1);
        testing::internal::CaptureStderr();
        if (at_present)
            psx_selfcheck_finish_frame(0);
        else
            psx_selfcheck_poll(&rig_.toy.cpu, kToyResumePc);
        const std::string log = testing::internal::GetCapturedStderr();
        // The session ends before the long run, which shows that the self-check stays off by
        // itself and not because netplay is still active. Only the next init() turns it on again.
        psx_netplay_set_active(0);
        EXPECT_NE(log.find("corvane: selfcheck off (netplay active)\n"), std::string::npos) << log;
        EXPECT_FALSE(psx_selfcheck_enabled());
        EXPECT_EQ(rig_.frozen, 0);
        const std::string after = run(1500);
        EXPECT_FALSE(psx_selfcheck_enabled());
        EXPECT_EQ(after.find("selfcheck"), std::string::npos) << after;
    }
}

// The seeded mash repeats itself run after run, presses only pad buttons, and replays to a PASS.
TEST_F(SelfCheck, TheSeededMashIsReproducible)
{
    constexpr uint16_t kMashable = 0xFFF8;  // directions, face buttons, shoulders and Start
    // The toy is not reset between runs, so equal words show that the mash depends on its seed and
    // not on the machine's state.
    const auto mash_run = [&](const char* seed) {
        rig_.mash_words.clear();
        init({{"PSX_RB_SELFCHECK_MASH", "1"}, {"PSX_RB_SELFCHECK_SPAN", "16"}, {"PSX_RB_SELFCHECK_MASH_SEED", seed}});
        const std::string log = run(int(kFirstWindow + 16 * 5 + 1));
        return std::make_pair(rig_.mash_words, log);
    };
    const auto [first, log] = mash_run("12648430");
    const auto second = mash_run("12648430").first;
    const auto other = mash_run("7").first;
    // The 900 presents before the first window are all live, so each adds a word.
    ASSERT_GE(first.size(), size_t(kFirstWindow));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    size_t pressed = 0;
    for (uint16_t word : first) {
        // Pad bits are active low, so ~word holds the pressed buttons. 0xFFF7 gives 0x0008, which
        // the mask allows; 0xFFFE gives 0x0001, which would fail.
        EXPECT_EQ(uint16_t(~word & ~kMashable), 0) << std::hex << word;
        pressed += word != kReleased ? 1 : 0;
    }
    // Half is well under the 75 percent rate, which leaves room for the spread of the sequence.
    EXPECT_GT(pressed, first.size() / 2) << "75 percent of the decisions press buttons";
    EXPECT_NE(log.find("win#1 PASS warm-resim(#2vs#3) 16/16"), std::string::npos) << log;
    EXPECT_NE(log.find(" mash_edges="), std::string::npos) << log;
}

}  // namespace
