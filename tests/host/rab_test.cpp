// The resampling ring: start-up at the target fill, capacity and the oldest frames dropped when
// full, the control loop's dead band, underruns with the fade to silence, full-scale samples, and
// a producer and a consumer running at the same time on two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/rab.h"

namespace {

// The ring as the audio output uses it.
RabConfig program_config()
{
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100;
    c.out_rate = 44100;
    return c;
}

struct Ring {
    explicit Ring(const RabConfig& c) { EXPECT_EQ(rab_init(&s, &c), kRabOk); }
    ~Ring() { rab_free(&s); }
    void push_constant(int frames, int16_t value)
    {
        std::vector<int16_t> buf(size_t(frames) * size_t(s.cfg.channels), value);
        rab_push(&s, buf.data(), frames);
    }
    std::vector<int16_t> pull(int frames)
    {
        std::vector<int16_t> out(size_t(frames) * size_t(s.cfg.channels));
        rab_pull(&s, out.data(), frames);
        return out;
    }
    RabStats stats() const
    {
        RabStats st;
        rab_get_stats(&s, &st);
        return st;
    }
    RabState s;
};

TEST(RabTest, InitRefusesBadConfigurationsInOrder)
{
    RabState s;
    const RabConfig good = program_config();
    struct Case {
        void (*bend)(RabConfig&);
        int code;
    };
    const Case cases[] = {
        {[](RabConfig& c) { c.channels = 3; }, kRabBadChannels},
        {[](RabConfig& c) { c.taps = 31; }, kRabBadTaps},
        {[](RabConfig& c) { c.taps = 2; }, kRabBadTaps},
        {[](RabConfig& c) { c.phases = 15; }, kRabBadPhases},
        {[](RabConfig& c) { c.out_rate = 0; }, kRabBadRate},
        {[](RabConfig& c) { c.channels = 0; c.taps = 3; }, kRabBadChannels},
    };
    for (const Case& k : cases) {
        RabConfig c = good;
        k.bend(c);
        EXPECT_EQ(rab_init(&s, &c), k.code);
    }
    EXPECT_EQ(rab_init(nullptr, &good), kRabNullArgument);
    EXPECT_EQ(rab_init(&s, nullptr), kRabNullArgument);
    rab_free(nullptr);
}

TEST(RabTest, SoundStartsAtTheTargetFillAndFadesIn)
{
    Ring r(program_config());
    EXPECT_EQ(r.s.capacity, 12382);
    // Before any push: silence, and no underruns while not primed.
    for (int16_t v : r.pull(64))
        EXPECT_EQ(v, 0);
    r.push_constant(7952, 10000);
    for (int16_t v : r.pull(1))
        EXPECT_EQ(v, 0);
    EXPECT_EQ(r.stats().underruns, 0u);
    EXPECT_EQ(r.s.primed, 0);
    r.push_constant(1, 10000);
    const std::vector<int16_t> out = r.pull(200);
    EXPECT_EQ(r.s.primed, 1);
    // A 3 ms ramp: about 1/132 of the level first, the full level after 133 frames.
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[0], 100);
    EXPECT_LT(out[2 * 60], out[2 * 120]);
    EXPECT_NEAR(out[2 * 199], 10000, 2);
    EXPECT_EQ(out[2 * 199], out[2 * 199 + 1]);
}

// Each frame that finds capacity - 1 frames beyond the read position drops the oldest one: the read
// position starts at 15, so 12,396 frames fit and every later one moves it on by one.
TEST(RabTest, AFullRingDropsTheOldestFrames)
{
    struct Case {
        int pushed;
        uint64_t overruns;
        double read_pos;
    };
    const Case cases[] = {{12396, 0, 15.0}, {12397, 1, 16.0}, {20000, 7604, 7619.0}};
    for (const Case& c : cases) {
        Ring r(program_config());
        ASSERT_EQ(r.s.capacity, 12382);
        r.push_constant(c.pushed, 1);
        const RabStats st = r.stats();
        EXPECT_EQ(st.overruns, c.overruns) << c.pushed;
        EXPECT_EQ(st.frames_pushed, uint64_t(c.pushed));
        EXPECT_EQ(r.s.write_pos.load(), uint64_t(c.pushed));
        EXPECT_EQ(r.s.read_pos.load(), c.read_pos) << c.pushed;
    }
}

// After a stall the player hears the newest sound: a ramp whose frame n holds n, pushed 20,000
// frames deep, plays from frame 7,619 on, not from the first frames pushed.
TEST(RabTest, AfterAnOverflowTheNewestSoundPlays)
{
    Ring r(program_config());
    constexpr int kPushed = 20000;
    std::vector<int16_t> ramp(2 * kPushed);
    for (int n = 0; n < kPushed; ++n)
        ramp[size_t(2 * n)] = ramp[size_t(2 * n + 1)] = int16_t(n);
    rab_push(&r.s, ramp.data(), kPushed);
    const std::vector<int16_t> out = r.pull(400);
    // Past the 3 ms fade-in each output frame is the input frame at the read position.
    constexpr int kAfterFade = 300;
    EXPECT_NEAR(out[2 * kAfterFade], 7619 + kAfterFade, 3);
    EXPECT_EQ(r.stats().underruns, 0u);
}

TEST(RabTest, ErrorIsZeroStrictlyInsideTheBand)
{
    // 2000 Hz in and out: one frame is half a millisecond, so fills land on the band's edges.
    RabConfig c = program_config();
    c.in_rate = c.out_rate = 2000;
    struct Case {
        int fill_frames;
        double error;
    };
    const Case cases[] = {
        {360, 0.0},             // 180 ms
        {359, 0.0},             // 179.5 ms, inside
        {361, 0.0},             // 180.5 ms, inside
        {358, -1.0 / 180.0},    // exactly target - 1 ms: the bound is excluded
        {362, 1.0 / 180.0},
    };
    for (const Case& k : cases) {
        Ring r(c);
        r.push_constant(k.fill_frames + 15, 0);   // the read position starts at 15
        r.pull(1);
        // One pull of 0.5 ms: dt becomes 0.5 ms, the filter takes dt / (75 + dt) of the error.
        const double expected = 0.02 * (0.5 / 75.5) * k.error;
        EXPECT_DOUBLE_EQ(r.stats().adjust, expected) << k.fill_frames;
        EXPECT_DOUBLE_EQ(r.stats().fill_ms, k.fill_frames * 0.5);
    }
}

TEST(RabTest, AdjustmentFollowsTheErrorWithinTheSlewLimit)
{
    RabConfig c = program_config();
    Ring r(c);
    // Far too full: the adjustment rises by at most 0.0075 per second of output.
    r.push_constant(12000, 0);
    r.pull(441);   // 10 ms
    EXPECT_NEAR(r.stats().adjust, 0.0075 * 0.01, 1e-12);
    EXPECT_GT(r.s.step, 1.0);
    // A very long pull counts as 100 ms.
    Ring big(c);
    big.push_constant(12000, 0);
    big.pull(8820);   // 200 ms
    EXPECT_NEAR(big.stats().adjust, 0.0075 * 0.1, 1e-12);
}

TEST(RabTest, StarvingAPrimedRingCountsUnderrunsAndFadesOut)
{
    Ring r(program_config());
    r.push_constant(7953 + 100, 8000);
    r.pull(7953 + 100 - 41);   // stops a few frames short of the last full filter window
    EXPECT_EQ(r.stats().underruns, 0u);
    const std::vector<int16_t> out = r.pull(200);
    const uint64_t under = r.stats().underruns;
    // One underrun for each frame after the last window, the held value fading to silence.
    EXPECT_GT(under, 180u);
    EXPECT_LT(under, 200u);
    EXPECT_NEAR(out[0], 8000, 80);
    EXPECT_EQ(out[2 * 199], 0);
    // After the gap the ring plays as soon as one filter window is there.
    r.push_constant(64, 8000);
    const std::vector<int16_t> again = r.pull(10);
    EXPECT_EQ(r.stats().underruns, under);
    EXPECT_GT(again[2 * 9], again[0]);
}

TEST(RabTest, FullScaleMonoSamplesMapBackToTheirLimits)
{
    RabConfig c = program_config();
    c.channels = 1;
    for (const int16_t level : {int16_t(-32768), int16_t(32767)}) {
        Ring r(c);
        r.push_constant(9000, level);
        const std::vector<int16_t> out = r.pull(400);
        EXPECT_EQ(out.back(), level);
        EXPECT_EQ(out.size(), 400u);
    }
}

TEST(RabTest, ProducerAndConsumerRunTogetherWithoutALock)
{
    RabConfig c = program_config();
    c.out_rate = 48000;
    Ring r(c);
    constexpr int kChunks = 400;
    constexpr int kChunk = 512;
    constexpr double kProducerHighMs = 220.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        std::vector<int16_t> out(2 * 256);
        while (!done.load())
            rab_pull(&r.s, out.data(), 256);
    });
    std::vector<int16_t> in(2 * kChunk);
    for (int i = 0; i < kChunks; ++i) {
        for (int n = 0; n < 2 * kChunk; ++n)
            in[size_t(n)] = int16_t((i * kChunk + n) % 2000 - 1000);
        // The producer keeps the ring below full, as the pump's pace does.
        while (rab_fill_ms(&r.s) > kProducerHighMs && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        rab_push(&r.s, in.data(), kChunk);
    }
    done.store(true);
    consumer.join();
    const RabStats st = r.stats();
    EXPECT_EQ(st.frames_pushed, uint64_t(kChunks) * kChunk);
    EXPECT_EQ(st.overruns, 0u);
    EXPECT_GT(st.frames_pulled, uint64_t(kChunks) * kChunk / 2);
}

// A producer that outruns the consumer drops the oldest frames while the consumer pulls: neither
// side's move of the read position is lost, so the ring never holds more than its capacity.
TEST(RabTest, DropsDuringAPullAreNotLost)
{
    Ring r(program_config());
    constexpr int kChunks = 2000;
    constexpr int kChunk = 256;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        std::vector<int16_t> out(2 * 64);
        while (!done.load())
            rab_pull(&r.s, out.data(), 64);
    });
    std::vector<int16_t> in(2 * kChunk, 100);
    for (int i = 0; i < kChunks; ++i)
        rab_push(&r.s, in.data(), kChunk);
    done.store(true);
    consumer.join();
    const RabStats st = r.stats();
    EXPECT_GT(st.overruns, 0u);
    EXPECT_LT(double(r.s.write_pos.load()) - r.s.read_pos.load(), double(r.s.capacity));
    EXPECT_GE(r.s.read_pos.load(), double(st.overruns));
}

}  // namespace
