// Snapshot section 9: layout size, round trips that continue identically, refused lengths, the
// ranges a restore enforces, and part digests that change only for the part that changed. The
// extras part: the CD input's waiting frames, byte for byte, wherever they sit in the ring.
#include <algorithm>

#include "platform/byte_io.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "runtime/spu/spu_snapshot.h"
#include "tests/spu/spu_fixture.h"

namespace {

using namespace spu_test;

inline constexpr size_t kVoicesOffset = 512;
inline constexpr size_t kVoiceBytes = 106;
inline constexpr size_t kGlobals = 3056;

std::vector<uint8_t> save()
{
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
}

// An SPU in the middle of playing: two voices, a sweep, noise, CD audio, reverb and capture.
void play_something()
{
    spu_write(kSpuCntAddr, kCntOn | kCntReverbMaster | kCntCdEnable | 0x0300);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x8000 | 0x2000 | 0x10);
    spu_write(kWorkStart, 0xE000);
    for (int i = 0; i < 32; ++i)
        spu_write(0x1F801DC0 + uint32_t(i) * 2, uint16_t(0x1000 + i * 0x111));
    for (uint32_t b = 0; b < 8; ++b)
        put_block(0x3000 + b * 16, {uint8_t(0x20 + b), b == 7 ? uint8_t(kBlockLoopEnd | kBlockRepeat) : uint8_t(0),
                                    uint8_t(b * 2 + 1)});
    setup_voice(1, 0x3000, 0x8A3F, 0x5FC7, 0x1234);
    setup_voice(3, 0x3040, 0x1111, 0x2222, 0x0900);
    spu_write(0x1F801D94, 0x0008);  // voice 3 plays noise
    spu_write(0x1F801D98, 0x000A);  // both feed the reverb
    std::vector<int16_t> cd(2000);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = int16_t(i * 37);
    spu_cd_audio_push(cd.data(), 1000);
    key_on(1);
    key_on(3);
    render(777);
}

TEST_F(SpuTest, AFreshSpuSavesAsZeros)
{
    EXPECT_EQ(spu_snapshot_bytes(), 3120u);
    EXPECT_EQ(save(), std::vector<uint8_t>(3120, 0));
}

TEST_F(SpuTest, ARestoredSpuSavesTheSameBytesAndPlaysOnIdentically)
{
    play_something();
    const std::vector<uint8_t> section = save();
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    const std::vector<int16_t> continued = render(3000);

    spu_init();
    std::copy(ram.begin(), ram.end(), spu_get_ram_ptr());
    ASSERT_EQ(spu_snapshot_read(section.data(), section.size()), 1);
    EXPECT_EQ(save(), section);
    EXPECT_EQ(render(3000), continued) << "the CD ring is not saved, and it ran dry in both runs";
}

TEST_F(SpuTest, SectionsOfTheWrongSizeAreRefusedAndChangeNothing)
{
    play_something();
    const std::vector<uint8_t> before = save();
    std::vector<uint8_t> other(3121, 0xAB);
    EXPECT_EQ(spu_snapshot_read(other.data(), 3119), 0);
    EXPECT_EQ(spu_snapshot_read(other.data(), 3121), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    EXPECT_EQ(save(), before);
    spu_snapshot_write(nullptr);  // writes nothing, does not crash
}

TEST_F(SpuTest, ARestoreKeepsPositionsInTheRangesTheSpuRunsIn)
{
    std::vector<uint8_t> section(3120, 0xFF);
    ASSERT_EQ(spu_snapshot_read(section.data(), section.size()), 1);
    EXPECT_EQ(g_spu.transfer_addr, 0x7FFFFu);
    EXPECT_EQ(g_spu.capture_pos, 0x3FEu);
    EXPECT_EQ(g_spu.rev_cur, 0x7FFFEu);
    for (const SpuVoice& v : g_spu.voices) {
        EXPECT_EQ(v.env_phase, kEnvRelease);
        EXPECT_EQ(v.env_level, kSpuEnvMax);
    }
    // Every voice plays from a hostile position; nothing may read or write outside SPU RAM.
    render(100);
    spu_dma_write(1);
    spu_write(kFifo, 1);
}

TEST_F(SpuTest, PartDigestsChangeOnlyForThePartThatChanged)
{
    play_something();
    std::vector<uint8_t> section = save();
    uint32_t a[3], b[3];
    spu_snapshot_part_digests(a);

    platform::le_put_u16(section.data() + kVoicesOffset + 5 * kVoiceBytes + 87, 0x1234);  // voice 5's level
    ASSERT_EQ(spu_snapshot_read(section.data(), section.size()), 1);
    spu_snapshot_part_digests(b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);

    section[kGlobals + 20] ^= 1;  // irq_flag
    ASSERT_EQ(spu_snapshot_read(section.data(), section.size()), 1);
    spu_snapshot_part_digests(a);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
}

// Frame k of a run of pushes, with samples whose two bytes and signs all differ.
int16_t cd_sample(uint32_t k, int channel) { return int16_t(uint16_t(k * 2654435761u >> (channel == 0 ? 16 : 8))); }

void push_cd_frames(uint32_t from, uint32_t count)
{
    std::vector<int16_t> frames(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        frames[2 * i] = cd_sample(from + i, 0);
        frames[2 * i + 1] = cd_sample(from + i, 1);
    }
    spu_cd_audio_push(frames.data(), int(count));
}

void take_cd_frames(uint32_t count)
{
    int16_t l, r;
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(spu_cd_take(&l, &r));
}

TEST_F(SpuTest, TheExtrasCarryTheWaitingCdFramesOldestFirstWhereverTheyLieInTheRing)
{
    struct Case {
        const char* name;
        uint32_t pushed, taken, pushed_after;  // pushes, takes, then pushes again
    };
    const Case cases[] = {
        {"an empty ring", 0, 0, 0},
        {"one run inside the ring", 1000, 300, 0},
        {"a run across the ring's end", kSpuCdRingFrames - 10, kSpuCdRingFrames - 15, 20},
        {"a full ring read from its middle", kSpuCdRingFrames, 1234, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spu_cd_audio_reset();
        push_cd_frames(0, c.pushed);
        take_cd_frames(c.taken);
        push_cd_frames(c.pushed, c.pushed_after);
        const uint32_t waiting = c.pushed - c.taken + c.pushed_after;

        std::vector<uint8_t> extra(spu_snapshot_extra_bytes());
        ASSERT_EQ(extra.size(), 12 + 4 * size_t(waiting));
        spu_snapshot_extra_write(extra.data());
        std::vector<uint8_t> expected(extra.size());
        std::copy_n(extra.begin(), 8, expected.begin());  // the sample clock
        platform::le_put_u32(expected.data() + 8, waiting);
        for (uint32_t i = 0; i < waiting; ++i) {
            platform::le_put_u16(expected.data() + 12 + 4 * i, uint16_t(cd_sample(c.taken + i, 0)));
            platform::le_put_u16(expected.data() + 14 + 4 * i, uint16_t(cd_sample(c.taken + i, 1)));
        }
        ASSERT_EQ(extra, expected);

        // Restored into a ring that held other frames, the same frames come out in the same order.
        spu_cd_audio_reset();
        push_cd_frames(7, 5000);
        ASSERT_EQ(spu_snapshot_extra_check(extra.data(), extra.size()), 1);
        spu_snapshot_extra_apply(extra.data(), extra.size());
        std::vector<uint8_t> again(spu_snapshot_extra_bytes());
        spu_snapshot_extra_write(again.data());
        EXPECT_EQ(again, extra);
        int16_t l, r;
        for (uint32_t i = 0; i < waiting; ++i) {
            ASSERT_TRUE(spu_cd_take(&l, &r)) << "frame " << i;
            ASSERT_EQ(l, cd_sample(c.taken + i, 0)) << "frame " << i;
            ASSERT_EQ(r, cd_sample(c.taken + i, 1)) << "frame " << i;
        }
        EXPECT_FALSE(spu_cd_take(&l, &r));
    }
}

}  // namespace
