// The drive's snapshot section: a restore at a later cycle count keeps the remaining delays and the
// read position in the current sector; hostile sections are refused whole.
#include "platform/byte_io.h"
#include "runtime/cdrom/cdrom_snapshot.h"
#include "tests/cdrom/cdrom_drive.h"

using namespace cdrom_test;

namespace {

constexpr uint32_t kFirstSector1x = 903168;
constexpr uint32_t kAway = 100000;

std::vector<uint8_t> section()
{
    std::vector<uint8_t> out(cdrom_snapshot_bytes());
    cdrom_snapshot_write(out.data());
    return out;
}

void open_data_port()
{
    cdrom_write(kStatus, 0);
    cdrom_write(kPort3, 0x80);
}

TEST_F(DriveTest, SectionRestoredLaterKeepsTheDelaysAndTheReadPosition)
{
    mount_raw();
    ASSERT_EQ(cdrom_snapshot_bytes(), 4931u);
    start_read(5);
    run(kFirstSector1x);
    ASSERT_EQ(flag(), 1);
    ack();
    open_data_port();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cdrom_read(kPort2), user_byte(5, i));
    run(kFirstSector1x / 2 - kAway);  // the next sector is kAway cycles off
    const std::vector<uint8_t> saved = section();

    mount_raw();  // another drive, far later in guest time
    psx_cycle_count += 7777777;
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(section(), saved) << "a restored drive writes the same section";
    for (int i = 100; i < 110; ++i)
        ASSERT_EQ(cdrom_read(kPort2), user_byte(5, i));
    run(kAway - 1);
    EXPECT_EQ(flag(), 0);
    run(1);
    EXPECT_EQ(flag(), 1);
}

TEST_F(DriveTest, HostileSectionsAreRefusedAndChangeNothing)
{
    mount_raw();
    start_read(5);
    run(kFirstSector1x / 3);
    const std::vector<uint8_t> good = section();
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"index_reg 4", 0, 4, 1},
        {"param_count 17", 37, 17, 4},
        {"param_count negative", 37, 0xFFFFFFFF, 4},
        {"response_read 17", 57, 17, 4},
        {"response_count 17", 61, 17, 4},
        {"last_sector_size 2341", 4761, 2341, 4},
        {"instant budget 0", 4887, 0, 4},
        {"queued count 17", 4921, 17, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.width == 1)
            bad[c.offset] = uint8_t(c.value);
        else
            platform::le_put_u32(bad.data() + c.offset, c.value);
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), bad.size()), 0) << c.name;
        EXPECT_EQ(section(), good) << c.name;
    }
    EXPECT_EQ(cdrom_snapshot_read(nullptr, good.size()), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), good.size() - 1), 0);

    // Slot sizes and positions beyond the slot are mended rather than refused.
    std::vector<uint8_t> odd = good;
    platform::le_put_u32(odd.data() + 2405, 5000);  // pos
    platform::le_put_u32(odd.data() + 2413, 9999);  // size
    ASSERT_EQ(cdrom_snapshot_read(odd.data(), odd.size()), 1);
    const std::vector<uint8_t> mended = section();
    EXPECT_EQ(platform::le_get_u32(mended.data() + 2405), 0u);
    EXPECT_EQ(platform::le_get_u32(mended.data() + 2413), 0u);
}

}  // namespace
