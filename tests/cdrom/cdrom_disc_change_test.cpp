// The post-load boost and the disc change with its reinsert.
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/spu/spu_cd_audio_internal.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

// Longest wait in cycles for a sector while the boost runs; the waits allow one cycle more, so a
// late sector fails instead of hanging.
constexpr uint32_t kCap = 4096;
constexpr int kBoostVblanks = 180;

TEST_F(DriveTest, BoostKeepsEverySectorWithinTheCapFor180Vblanks)
{
    mount_raw();
    start_read(0);
    // Stops well short of the first single-speed sector, due 903,168 cycles after the command, so
    // only the boost can bring it within the cap.
    run(200000);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), kBoostVblanks);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    for (int v = 0; v < kBoostVblanks; ++v) {
        const int64_t t = run_until_flag(kCap + 1);
        ASSERT_GE(t, 0) << "vblank " << v;
        EXPECT_LE(t, int64_t(kCap));
        // Without this the flag stays set and the next wait would return 0 at once, measuring
        // nothing.
        ack();
        cdrom_savestate_boost_vblank();
    }
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    // The last vblank clamped the sector now due; after it the period is real time again.
    EXPECT_LE(run_until_flag(kCap + 1), int64_t(kCap));
    ack();
    cdrom_savestate_boost_vblank();  // off: nothing clamps
    // A single-speed period is 451,584 cycles; a time-out returns -1 and fails here too.
    EXPECT_GT(run_until_flag(1000000), int64_t(400000));
}

TEST_F(DriveTest, BoostCutsAPendingSecondResponse)
{
    mount_raw();
    send(0x1E);  // ReadTOC: its second response comes after 30,000,000 cycles
    next_answer();
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    // The wait is on the interrupt line, which rises 5,000 cycles after the flag, hence the
    // allowance on top of the cap.
    const Answer a = next_answer(kCap + 1 + 5000);
    EXPECT_EQ(a.kind, 2);
}

TEST_F(DriveTest, RefusedDiscChangeKeepsTheDrive)
{
    mount_raw();
    start_read(0);
    run(100000);
    const IsoHandle before = g_cd_iso;
    for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/other.cue"})
        EXPECT_EQ(cdrom_replace_disc(path), 0);
    EXPECT_EQ(g_cd_iso, before);
    EXPECT_EQ(g_cd_read.reading, 1);
    EXPECT_EQ(cdrom_has_disc(), 1);
}

TEST_F(DriveTest, DiscChangeStopsTheDriveAndReportsAReinsert)
{
    mount_raw();
    start_read(0);
    // Past the first sector at 903,168 cycles but short of the second at 1,354,752, so exactly one
    // INT1 is waiting.
    run(1000000);
    ASSERT_EQ(flag(), 1);
    ack();
    const std::filesystem::path other = write_cooked_disc(dir_);
    ASSERT_EQ(cdrom_replace_disc(other.string().c_str()), 1);
    EXPECT_EQ(g_cd_read.reading, 0);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
    EXPECT_EQ(g_spu_cd.frame_count, 0u);
    // No command was sent: this INT3 comes from the reinsert itself and carries no response bytes,
    // while a time-out would give kind 0.
    const Answer a = next_answer(10000);
    EXPECT_EQ(a.kind, 3);
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_EQ(cdrom_read(kStatus) & 0x40, 0u) << "no sector data is left";
    send(0x01);
    const Answer stat = next_answer(10000);
    ASSERT_EQ(stat.bytes.size(), 1u);
    EXPECT_EQ(stat.bytes[0], 0x02);
}

TEST_F(DriveTest, ReinsertWithoutADiscReportsNoDisc)
{
    eject();
    debug_force_cd_reinsert();
    const Answer a = next_answer(10000);
    EXPECT_EQ(a.kind, 3);
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_EQ(g_cd.stat_reg, 0x10);
}

}  // namespace
