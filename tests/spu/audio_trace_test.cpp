// The audio taps: statistics, the kept window, WAV dumps (frame choice, header, plain names in the
// diagnostics folder), and a tap fed from another thread while the main thread reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/core/debug_rings.h"
#include "runtime/core/diag_folder.h"
#include "runtime/spu/audio_trace.h"
#include "tests/support/temp_folder.h"

namespace {

// Each test pushes known PCM frames or events into the audio trace and checks what comes back:
// counters, copied frames, or a WAV file picked apart byte by byte. The trace and the diagnostics
// folder are reached through free functions and outlive a single test, so set-up initialises the
// trace and points dumps at a temporary folder. Most pushed frames carry their own number, which
// tells a test exactly which part of the stream was kept or written.
class AudioTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        debug_rings_arm();
        audio_trace_init();
        diag_folder_set(folder_.path());
    }
    // The folder setting outlives the fixture, so it is moved off folder_ before that member is
    // destroyed.
    void TearDown() override { diag_folder_set("."); }

    // Appends `count` frames numbered from `first`: left the low 15 bits, right the next bits.
    static void push_numbered(int tap, uint64_t first, int count)
    {
        std::vector<int16_t> frames(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            const uint64_t n = first + uint64_t(i);
            // Fifteen bits a side keep both samples non-negative, so a number below 2^30 can be
            // rebuilt as left | right << 15. Frame 40000 becomes left 7232, right 1.
            frames[2 * size_t(i)] = int16_t(n & 0x7FFF);
            frames[2 * size_t(i) + 1] = int16_t((n >> 15) & 0x7FFF);
        }
        audio_trace_pcm(tap, frames.data(), count);
    }
    std::vector<uint8_t> read_file(const char* name) const
    {
        // A file that cannot be opened gives an empty vector, so callers assert on its size or on
        // the dump's result before indexing.
        std::ifstream in(folder_.path() / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    corvane_test::TempFolder folder_;
};

TEST_F(AudioTraceTest, StatisticsCountSoundLoudFramesAndThePeak)
{
    const int16_t frames[] = {0, 0, 3, 0, 0, -300, 1000, 20};
    audio_trace_pcm(kAudioTapCdIn, frames, 4);
    // The unknown tap and the null buffer must both leave the counters alone: tap 1 still shows
    // just the first push.
    audio_trace_pcm(7, frames, 4);
    audio_trace_pcm(kAudioTapCdIn, nullptr, 4);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.taps[1].frames, 4u);
    // Three frames have a non-zero side, but the one that reaches only 3 is too quiet to be
    // audible; -300 counts by its magnitude.
    EXPECT_EQ(s.taps[1].nonzero, 3u);
    EXPECT_EQ(s.taps[1].audible, 2u);
    EXPECT_EQ(s.taps[1].peak, 1000u);
    EXPECT_EQ(audio_trace_tap_total(7), 0u);
}

TEST_F(AudioTraceTest, ADumpOfAShortTapWritesWhatItHolds)
{
    audio_trace_set_tap_rate(kAudioTapHost, 48000);
    push_numbered(kAudioTapHost, 0, 500);
    EXPECT_EQ(audio_trace_dump_wav(kAudioTapHost, "host.wav", -1, 1000), 500);
    const std::vector<uint8_t> file = read_file("host.wav");
    ASSERT_EQ(file.size(), 44u + 2000u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size leaves out the file's first 8 bytes: 500 frames of 4 bytes, plus the other 36
    // header bytes.
    EXPECT_EQ(platform::le_get_u32(&file[4]), 2000u + 36u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(platform::le_get_u16(&file[22]), 2);
    EXPECT_EQ(platform::le_get_u32(&file[24]), 48000u);
    EXPECT_EQ(platform::le_get_u32(&file[28]), 48000u * 4);
    EXPECT_EQ(platform::le_get_u16(&file[34]), 16);
    EXPECT_EQ(platform::le_get_u32(&file[40]), 2000u);
    EXPECT_EQ(platform::le_get_u16(&file[44 + 4 * 499]), 499);
}

TEST_F(AudioTraceTest, ALongTapKeepsOnlyItsNewestFrames)
{
    for (uint64_t done = 0; done < 5000000; done += 100000)
        push_numbered(kAudioTapSpuOut, done, 100000);
    EXPECT_EQ(audio_trace_tap_total(kAudioTapSpuOut), 5000000u);
    // Frame 0 is long overwritten, so the dump starts at the oldest frame kept: 5,000,000 -
    // 4,194,304 = 805,696, stored as left 19264 and right 24.
    ASSERT_EQ(audio_trace_dump_wav(kAudioTapSpuOut, "out.wav", 0, 10), 10);
    const std::vector<uint8_t> file = read_file("out.wav");
    const uint32_t first = platform::le_get_u16(&file[44]) | (uint32_t(platform::le_get_u16(&file[46])) << 15);
    EXPECT_EQ(first, 805696u);

    EXPECT_EQ(audio_trace_dump_wav(kAudioTapSpuOut, "late.wav", 4999990, 0), 10) << "count 0 takes all to the newest";
    EXPECT_EQ(audio_trace_dump_wav(kAudioTapSpuOut, "none.wav", 5000000, 0), -1) << "a start at the total";
}

TEST_F(AudioTraceTest, DumpsTakePlainFileNamesOnly)
{
    push_numbered(kAudioTapSpuOut, 0, 10);
    // The backslash name must fail too, even where the file system would take it as an ordinary
    // character.
    for (const char* name : {"../escape.wav", "sub/x.wav", "/tmp/corvane_abs.wav", "", "..", "a\\b.wav"})
        EXPECT_EQ(audio_trace_dump_wav(kAudioTapSpuOut, name, -1, 0), -1) << name;
    EXPECT_EQ(audio_trace_dump_wav(kAudioTapSpuOut, nullptr, -1, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "escape.wav"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/corvane_abs.wav"));
    EXPECT_EQ(audio_trace_dump_wav(kAudioTapVoices, "empty.wav", -1, 0), -1) << "an empty tap";
    EXPECT_EQ(audio_trace_dump_wav(4, "x.wav", -1, 0), -1);
}

TEST_F(AudioTraceTest, EventsKeepTheirOrderAndCountThePump)
{
    audio_trace_note_frame(42);
    audio_trace_event(kAudioEventRender, 735, 900);
    audio_trace_event(kAudioEventRender, 735, 300);
    audio_trace_event(kAudioEventUnderrun, 0, 0);
    audio_trace_event(77, 1, 2);
    AudioTraceEvent e[8];
    ASSERT_EQ(audio_trace_events_get(e, 8), 4);
    EXPECT_EQ(e[0].frame, 42u);
    EXPECT_STREQ(audio_trace_event_name(e[0].type), "RENDER");
    EXPECT_STREQ(audio_trace_event_name(e[3].type), "?");
    ASSERT_EQ(audio_trace_events_get(e, 1), 1);
    // With room for one event the newest is returned; seq counts from 0, so the fourth event has
    // 3.
    EXPECT_EQ(e[0].seq, 3u);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 2u);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.queue_high, 900u);
    // Only renders move the queue marks: the underrun's 0 or the unknown event's 2 would otherwise
    // have become the low.
    EXPECT_EQ(s.queue_low, 300u);
    EXPECT_EQ(s.events_total, 4u);
}

// The host's audio thread feeds tap 2 while the main thread reads its statistics and frames; run
// under ThreadSanitizer this shows the shared ring has no data race.
TEST_F(AudioTraceTest, AnotherThreadFeedsTheHostTapWhileItIsRead)
{
    constexpr int kBatches = 2000, kFrames = 256;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int b = 0; b < kBatches; ++b)
            push_numbered(kAudioTapHost, uint64_t(b) * kFrames, kFrames);
        done = true;
    });
    std::vector<int16_t> copy(2 * kFrames);
    uint64_t seen = 0;
    while (!done) {
        const uint64_t total = audio_trace_tap_total(kAudioTapHost);
        ASSERT_GE(total, seen);
        seen = total;
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        if (total >= kFrames) {
            // The total is read before the copy, so these frames were already published. If the
            // total rose before the samples were stored, stale data would show up here.
            audio_trace_copy_frames(kAudioTapHost, total - kFrames, kFrames, copy.data());
            EXPECT_EQ(uint32_t(copy[0]), uint32_t((total - kFrames) & 0x7FFF)) << "published frames are complete";
        }
    }
    producer.join();
    // The loop can end without seeing the last batch, so the full 512,000 frames are checked after
    // the join.
    EXPECT_EQ(audio_trace_tap_total(kAudioTapHost), uint64_t(kBatches) * kFrames);
}

}  // namespace
