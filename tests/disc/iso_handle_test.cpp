/*
 * Tests the handle functions that give plain-integer access to a disc image. Each image test
 * writes patterned bytes to a temporary folder, opens them, compares what the reads return with
 * the source bytes and closes the handle. Buffers prefilled with a marker value show whether a
 * call wrote more than it should.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/disc/iso_handle.h"
#include "runtime/disc/sector_layout.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint8_t kUntouched = 0xAB;

// Adding the sector index keeps sectors distinct. 2048 * 31 is a multiple of 256, so without it
// all sectors of a 2048-byte image would be identical.
std::string image_bytes(size_t sector_size, uint32_t sectors)
{
    std::string bytes(sector_size * sectors, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + i / sector_size);
    return bytes;
}

TEST(IsoHandle, NullHandleAnswers)
{
    uint8_t out[kSectorRawSize];
    int valid = 0;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    // A failed open gives null, so the answers below are also what a caller gets after one. Note
    // that the track count is 1 while the sector count is 0.
    EXPECT_EQ(iso_open("/nonexistent/game.bin"), nullptr);
    EXPECT_EQ(iso_sector_count(nullptr), 0);
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 0, out), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, out, sizeof(out)), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, out, 12, &valid), 0);
    iso_close(nullptr);
}

TEST(IsoHandle, RawImageReadsAndBufferLengths)
{
    corvane_test::TempFolder dir;
    const std::string bytes = image_bytes(kSectorRawSize, 8);
    IsoHandle disc = iso_open(dir.write("game.bin", bytes).string().c_str());
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(iso_sector_count(disc), 8);
    EXPECT_EQ(iso_track_count(disc), 1);
    EXPECT_EQ(iso_track_start_lba(disc, 1), 0u);

    // One byte longer than a sector: a length of 2351 must be refused with nothing written, and a
    // longer one must still write exactly 2352 bytes.
    std::vector<uint8_t> out(kSectorRawSize + 1, kUntouched);
    EXPECT_EQ(iso_read_raw_sector(disc, 3, out.data(), int(kSectorRawSize) - 1), 0);
    EXPECT_EQ(out[0], kUntouched);
    ASSERT_EQ(iso_read_raw_sector(disc, 3, out.data(), int(out.size())), 1);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 3 * kSectorRawSize, kSectorRawSize), 0);
    EXPECT_EQ(out[kSectorRawSize], kUntouched);
    EXPECT_EQ(iso_read_raw_sector(disc, -1, out.data(), int(out.size())), 0);
    EXPECT_EQ(iso_read_raw_sector(disc, 8, out.data(), int(out.size())), 0);

    // The pattern carries no real header. Byte 15 of sector 2 is 0x73, not Mode 1, and the user
    // data is expected at the Mode 2 offset.
    ASSERT_EQ(iso_read_sector(disc, 2, out.data()), 1);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data() + 2 * kSectorRawSize + kSectorMode2DataOffset, kSectorUserDataSize),
              0);
    EXPECT_EQ(iso_read_sector(disc, -5, out.data()), 0);

    std::vector<uint8_t> q(13, kUntouched);
    int valid = 0;
    // A length below 12 and a null valid pointer are both refused, and valid keeps its old value.
    EXPECT_EQ(iso_read_subq(disc, 0, q.data(), 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(disc, 0, q.data(), 12, nullptr), 0);
    EXPECT_EQ(valid, 0);
    ASSERT_EQ(iso_read_subq(disc, 0, q.data(), 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // 0x41 is control 4 for a data track, with address mode 1 in the low half.
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[12], kUntouched);
    iso_close(disc);
}

TEST(IsoHandle, CookedImageHasNoRawSectors)
{
    corvane_test::TempFolder dir;
    const std::string bytes = image_bytes(kSectorUserDataSize, 4);
    IsoHandle disc = iso_open(dir.write("game.iso", bytes).string().c_str());
    ASSERT_NE(disc, nullptr);
    uint8_t out[kSectorRawSize];
    for (int lba = 0; lba < 4; ++lba) {
        // Raw reads must fail on every sector here, while user data of the same sector stays
        // readable.
        EXPECT_EQ(iso_read_raw_sector(disc, lba, out, sizeof(out)), 0);
        ASSERT_EQ(iso_read_sector(disc, lba, out), 1);
        EXPECT_EQ(std::memcmp(out, bytes.data() + size_t(lba) * kSectorUserDataSize, kSectorUserDataSize), 0);
    }
    iso_close(disc);
}

}  // namespace
