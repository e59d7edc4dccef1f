// The drive's diagnostic records: the event trace, the sector history and the last sector's copy.
#include <cstdlib>

#include "runtime/cdrom/cdrom_diag.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

std::vector<char> kinds()
{
    const CdromTraceEntry* ring = nullptr;
    const uint32_t n = cdrom_debug_get_trace(&ring);
    std::vector<char> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(char(ring[i & (kCdromTraceEntries - 1)].kind));
    return out;
}

bool has(const std::vector<char>& v, char k) { return std::find(v.begin(), v.end(), k) != v.end(); }

TEST_F(DriveTest, TraceAndSectorHistoryFollowARead)
{
    mount_raw();
    EXPECT_EQ(kinds(), std::vector<char>{'N'});
    send(0x02, {0x00, 0x02, 0x29});  // Setloc LBA 29, just before the XA sector
    next_answer();
    send(0x06);
    next_answer();
    run(903168 + 451584);  // two sectors: a data sector and the XA audio sector
    const std::vector<char> k = kinds();
    for (char c : {'W', 'R', 'C', 'I', 'F', 'S'})
        EXPECT_TRUE(has(k, c)) << c;

    const CdromSectorRecord* sectors = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&sectors), 2u);
    EXPECT_EQ(sectors[0].lba, 29);
    EXPECT_EQ(sectors[0].delivered, 1);
    EXPECT_EQ(sectors[1].lba, kXaSector);
    EXPECT_EQ(sectors[1].xa_submode & 0x44, 0x44);
    EXPECT_EQ(sectors[1].sample_length, kCdromSectorSample);

    CdromLastSectorInfo info{};
    uint8_t out[16];
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, sizeof out, out, &info), 8u);
    EXPECT_EQ(info.lba, kXaSector);
    EXPECT_EQ(cdrom_debug_copy_last_sector(5000, sizeof out, out, nullptr), 0u);

    cdrom_debug_clear_trace();
    cdrom_debug_clear_sector_history();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST_F(DriveTest, DebugSnapshotReportsTheDrive)
{
    mount_raw();
    send(0x0E, {0x80});
    next_answer();
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.mode_reg, 0x80u);
    EXPECT_EQ(s.disc_present, 1);
    EXPECT_EQ(s.stat_reg, 0x02);
    EXPECT_GT(s.trace_seq, 0u);
    cdrom_debug_snapshot(nullptr);
}

}  // namespace
