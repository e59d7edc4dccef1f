// The CD audio ring: overflow keeps the newest frames, an empty ring plays silence and counts
// underflow, and a disabled SPU does not drain it.
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_diag.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

// The tests push numbered frames into the CD ring, then take them back directly or let the mixer
// consume them, and compare the fill level and the overflow and underflow counters after each
// step. This helper takes a new snapshot on each call, so every check sees the state at that
// moment.
SpuDebugInfo info()
{
    SpuDebugInfo d;
    spu_debug_info(&d);
    return d;
}

std::vector<int16_t> numbered_frames(int count)
{
    std::vector<int16_t> frames(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // Numbers past 32767 wrap, so expected values need the same cast: frame 47200 reads as
        // -18336.
        frames[2 * size_t(i)] = int16_t(i);
        frames[2 * size_t(i) + 1] = int16_t(-i);
    }
    return frames;
}

TEST_F(SpuTest, APushLargerThanTheRingKeepsItsNewestFrames)
{
    const std::vector<int16_t> frames = numbered_frames(400000);
    spu_cd_audio_push(frames.data(), 400000);
    EXPECT_EQ(info().cd_frames, kSpuCdRingFrames);
    // The ring holds 352,800 frames, so the first 47,200 of this push are lost, yet the push
    // counter includes them.
    EXPECT_EQ(info().cd_overflow_frames, 47200u);
    EXPECT_EQ(info().cd_push_frames, 400000u);

    int16_t l = 0, r = 0;
    ASSERT_TRUE(spu_cd_take(&l, &r));
    EXPECT_EQ(l, int16_t(47200));
}

TEST_F(SpuTest, AFullRingDropsItsOldestFrames)
{
    const std::vector<int16_t> frames = numbered_frames(300000);
    spu_cd_audio_push(frames.data(), 300000);
    spu_cd_audio_push(frames.data(), 100000);
    EXPECT_EQ(info().cd_overflow_frames, 400000u - kSpuCdRingFrames);
    int16_t l = 0, r = 0;
    ASSERT_TRUE(spu_cd_take(&l, &r));
    // The second push evicts 47,200 frames of the first, so the oldest survivor is frame 47200 of
    // the first push.
    EXPECT_EQ(l, int16_t(400000 - kSpuCdRingFrames));

    spu_cd_audio_reset();
    EXPECT_EQ(info().cd_frames, 0u);
    EXPECT_EQ(info().cd_overflow_frames, 0u);
}

TEST_F(SpuTest, TheMixerDrainsOneFramePerSampleOnlyWhileEnabled)
{
    const std::vector<int16_t> frames = numbered_frames(10);
    spu_cd_audio_push(frames.data(), 10);
    const std::vector<int16_t> silent = render(4);
    EXPECT_EQ(silent, std::vector<int16_t>(8, 0));
    EXPECT_EQ(info().cd_frames, 10u) << "a disabled SPU leaves the ring alone";

    spu_write(kSpuCntAddr, kCntOn | kCntCdEnable);
    spu_write(kCdVolL, 0x7FFF);
    spu_write(kCdVolR, 0x7FFF);
    spu_write(kMainVolL, 0x3FFF);
    // Ten frames are queued and twelve rendered, which leaves two samples without CD data.
    render(12);
    EXPECT_EQ(info().cd_frames, 0u);
    EXPECT_EQ(info().cd_underflow_frames, 2u);
    // The raw CD samples went to the capture buffers: frame 9 at position 18.
    EXPECT_EQ(int16_t(spu_get_ram_ptr()[18] | (spu_get_ram_ptr()[19] << 8)), 9);
    // The right channel's capture buffer starts at 0x400. Samples take two bytes, so frame 9 sits
    // at 18 only because the four disabled samples did not advance the capture position.
    EXPECT_EQ(int16_t(spu_get_ram_ptr()[0x400 + 18] | (spu_get_ram_ptr()[0x400 + 19] << 8)), -9);
}

}  // namespace
