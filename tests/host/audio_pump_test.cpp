// The audio pump: frames due from guest cycles with their carry, the netplay chunking, fade-in and
// volume, the FMV mute with its hangover, the turbo-load sink, and the output on SDL's dummy
// device (and none at all).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/audio_out_stats.h"
#include "host/audio_pump.h"
#include "host/audio_step.h"
#include "host/host_osd.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/debug_rings.h"
#include "runtime/core/debug_words.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"

namespace {

struct AudioPumpTest : ::testing::Test {
    void SetUp() override
    {
        debug_rings_arm();
        spu_init();
        audio_trace_init();
        host_volume_set(100);
        sdl_audio_fadein_left = 0;
        psx_cycle_count = 1000;
        rebase();
    }
    void TearDown() override
    {
        sdl_audio_shutdown();
        SDL_Quit();
        unsetenv("SDL_AUDIODRIVER");
    }
    // A load-style resync on a freshly reset SPU: the next pump renders nothing and its sample clock
    // starts at the current cycle.
    static void rebase()
    {
        g_audio_cycle_resync = 1;
        sdl_audio_pump(false);
    }
    static std::vector<AudioTraceEvent> events()
    {
        std::vector<AudioTraceEvent> ev(64);
        ev.resize(size_t(audio_trace_events_get(ev.data(), int(ev.size()))));
        return ev;
    }
    static std::vector<int32_t> values_of(uint16_t type)
    {
        std::vector<int32_t> v;
        for (const AudioTraceEvent& e : events())
            if (e.type == type)
                v.push_back(e.value);
        return v;
    }
};

TEST_F(AudioPumpTest, FramesDueFollowGuestCyclesWithTheirCarry)
{
    const uint64_t spu0 = audio_trace_tap_total(kAudioTapSpuOut);
    EXPECT_EQ(g_audio_unmute_resync, 1);   // the resync marks the next ring pump's baseline
    psx_cycle_count += 768 * 2048 + 767;
    sdl_audio_pump(false);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 2048u);
    psx_cycle_count += 1;   // the 767 carried cycles make one more frame
    sdl_audio_pump(false);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 2049u);
    // More than 2048 frames due outside netplay: one chunk, and the rest (carry included) dropped.
    psx_cycle_count += 768 * 3000 + 767;
    sdl_audio_pump(false);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 2049u + 2048u);
    psx_cycle_count += 767;
    sdl_audio_pump(false);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 2049u + 2048u);
    EXPECT_EQ(values_of(kAudioEventRender), (std::vector<int32_t>{2048, 1, 2048}));
}

TEST_F(AudioPumpTest, NetplayRendersEveryDueFrameAndOutputsTheLastChunk)
{
    const uint64_t spu0 = audio_trace_tap_total(kAudioTapSpuOut);
    EXPECT_EQ(sdl_audio_render_due(5000, true, false, 0), 904);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 5000u);
    EXPECT_EQ(values_of(kAudioEventRender), std::vector<int32_t>{5000});
    // The sink notes each discarded chunk.
    sdl_audio_render_due(5000, true, true, 0);
    EXPECT_EQ(values_of(kAudioEventSinkDrop), (std::vector<int32_t>{2048, 2048, 904}));
}

TEST_F(AudioPumpTest, FadeInAndVolumeScaleTowardZero)
{
    struct Case {
        int volume;
        int fade_left;
        int16_t in;
        int frame;
        int16_t out;
    };
    const Case cases[] = {
        {100, 0, -3, 0, -3},
        {50, 0, -3, 0, -1},          // truncated toward zero
        {50, 0, 10001, 3, 5000},
        {100, 1764, 10000, 0, 0},    // the fade starts from silence
        {100, 1764, 10000, 9, 51},   // 10000 x 9 / 1764
        {100, 10, 10000, 0, 9943},   // the fade's last frames
    };
    for (const Case& k : cases) {
        host_volume_set(k.volume);
        sdl_audio_fadein_left = k.fade_left;
        std::vector<int16_t> buf(20, k.in);
        sdl_audio_shape(buf.data(), 10);
        EXPECT_EQ(buf[size_t(2 * k.frame)], k.out) << k.volume << " " << k.fade_left << " " << k.frame;
        EXPECT_EQ(buf[size_t(2 * k.frame + 1)], k.out);
        EXPECT_EQ(sdl_audio_fadein_left, k.fade_left > 10 ? k.fade_left - 10 : 0);
    }
}

TEST_F(AudioPumpTest, FmvSkipMutesWithAHangoverAndFadesBackIn)
{
    sdl_audio_update(true, false);
    sdl_audio_update(true, false);   // muted once, however many FMV-skip frames
    EXPECT_EQ(s_audio_gate, kAudioGateFmvMute);
    EXPECT_EQ(values_of(kAudioEventMute), std::vector<int32_t>{1764});
    // The mid-frame pump stays off while the gate is closed.
    psx_cycle_count += 768 * 100;
    sdl_audio_pump_midframe();
    EXPECT_TRUE(values_of(kAudioEventRender).empty());
    for (int i = 0; i < 8; ++i)
        sdl_audio_update(false, false);
    EXPECT_TRUE(values_of(kAudioEventUnmute).empty());
    EXPECT_TRUE(values_of(kAudioEventRender).empty());
    sdl_audio_update(false, false);   // the ninth vblank
    EXPECT_EQ(values_of(kAudioEventUnmute), std::vector<int32_t>{1764});
    EXPECT_EQ(values_of(kAudioEventRender), std::vector<int32_t>{100});
    EXPECT_EQ(s_audio_gate, kAudioGateOpen);
}

TEST_F(AudioPumpTest, TurboLoadSinkDiscardsAndFadesBackIn)
{
    // Off, a turbo load plays as usual.
    sdl_audio_update(false, true);
    EXPECT_EQ(s_audio_gate, kAudioGateOpen);
    set_turbo_audio_sink_enabled(1);
    sdl_audio_update(false, true);
    EXPECT_EQ(s_audio_gate, kAudioGateSink);
    psx_cycle_count += 768 * 10;
    sdl_audio_pump_midframe();
    EXPECT_EQ(values_of(kAudioEventSinkDrop), std::vector<int32_t>{10});
    sdl_audio_update(false, false);
    const std::vector<AudioTraceEvent> ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(values_of(kAudioEventUnmute), std::vector<int32_t>{1764});
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
    EXPECT_EQ(s_audio_gate, kAudioGateOpen);
    set_turbo_audio_sink_enabled(0);
}

TEST_F(AudioPumpTest, TheDummyDeviceDrainsTheRing)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl_audio_start(false, 48000);
    ASSERT_NE(sdl_audio_device, 0u);
    ASSERT_TRUE(s_drc_ready.load());
    EXPECT_TRUE(g_audio_out_stats.ring_ready.load());
    EXPECT_EQ(g_audio_out_stats.host_rate.load(), 48000);
    EXPECT_EQ(s_drc.capacity, 12382);
    // A second of guest time in vblank-sized steps reaches the ring.
    for (int i = 0; i < 60; ++i) {
        psx_cycle_count += 564480;
        sdl_audio_update(false, false);
    }
    EXPECT_GE(s_drc.frames_pushed.load(), 44000u);
    // The dummy driver's thread pulls at its own pace.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s_drc.frames_pulled.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(s_drc.frames_pulled.load(), 0u);
    sdl_audio_shutdown();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready.load());
}

// The audio events of a vblank carry the host frame counter, the frame number every other
// diagnostic record of that vblank carries.
TEST_F(AudioPumpTest, AudioEventsCarryTheHostFrameNumber)
{
    const uint64_t kept = debug_frame_count();
    for (const uint64_t frame : {uint64_t(41), uint64_t(7)}) {
        debug_frame_count_set(frame);
        psx_cycle_count += 768 * 10;
        sdl_audio_update(false, false);
        const std::vector<AudioTraceEvent> ev = events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().type, kAudioEventRender);
        EXPECT_EQ(ev.back().frame, uint32_t(frame));
    }
    debug_frame_count_set(kept);
}

TEST_F(AudioPumpTest, WithoutAWorkingDeviceTheSpuStillKeepsTime)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl_audio_start(false, 44100);
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready.load());
    const uint64_t spu0 = audio_trace_tap_total(kAudioTapSpuOut);
    psx_cycle_count += 768 * 500;
    sdl_audio_update(false, false);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut) - spu0, 500u);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapHost), 0u);
}

}  // namespace
