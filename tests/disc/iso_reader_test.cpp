/*
 * Tests how ISOReader opens bare images and cue sheets and maps disc addresses onto the files
 * behind them. Most images hold a pattern computed from the byte position, while the multi-track
 * disc comes from the fixture writer. Each test opens an image, then checks sector counts, track
 * positions, sector contents or subchannel Q against values worked out from the sizes it wrote.
 * Failed opens and Close must both leave the reader with no sectors and no tracks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_ecc.h"
#include "tests/disc/disc_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/iso9660_writer.h"

namespace {

namespace fs = std::filesystem;
using PS1::ISOReader;

// A file of `size` bytes whose byte i is a function of i, so any misplaced read shows.
fs::path write_pattern(const corvane_test::TempFolder& dir, const std::string& name, size_t size)
{
    // From one 2352-byte sector to the next, the byte at a given offset grows by 2352 * 7 + 1,
    // which is 81 modulo 256. As 81 is odd, sectors repeat only after 256 of them.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 2352) & 0xFF);
    return dir.write(name, bytes);
}

TEST(ISOReader, RawImageSizing)
{
    struct Case {
        const char* what;
        size_t size;
        bool opens;
        uint32_t sectors;
        bool raw;
    };
    // The size alone decides the layout. A multiple of 2352 is raw, even when 2048 divides it too:
    // 602,112 bytes count as 256 raw sectors, not 294 of 2048. Other sizes count whole 2048-byte
    // sectors, so 47,140 bytes give 23 and the last 36 are ignored. A file shorter than a sector
    // opens with none, but an empty file does not open.
    const Case cases[] = {
        {"2352 x N", 2352 * 20, true, 20, true},
        {"2048 x N", 2048 * 20, true, 20, false},
        {"multiple of 301,056 (both)", 301056 * 2, true, 256, true},
        {"2352 x N + 100", 2352 * 20 + 100, true, (2352 * 20 + 100) / 2048, false},
        {"shorter than a sector", 100, true, 0, false},
        {"empty", 0, false, 0, false},
    };
    corvane_test::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = write_pattern(dir, "image.bin", c.size);
        ISOReader reader;
        ASSERT_EQ(reader.Open(image.string()), c.opens);
        EXPECT_EQ(reader.GetSectorCount(), c.sectors);
        if (!c.opens)
            continue;
        uint8_t raw[kSectorRawSize];
        // A raw read needs a raw image with at least one sector; on a 2048-byte image it must fail
        // although the sector exists.
        EXPECT_EQ(reader.ReadRawSector(0, raw), c.raw && c.sectors > 0);
        EXPECT_FALSE(reader.ReadSector(c.sectors, raw));  // one past the end
        EXPECT_EQ(reader.GetBinPath(), image.string());
    }
    ISOReader reader;
    EXPECT_FALSE(reader.Open((dir.path() / "missing.bin").string()));
    EXPECT_FALSE(reader.Open(dir.path().string()));  // a directory
    EXPECT_FALSE(reader.IsOpen());
}

TEST(ISOReader, RawImageHasOneDataTrack)
{
    corvane_test::TempFolder dir;
    ISOReader reader;
    // Ten sectors end before sector 16, where a volume descriptor would be.
    ASSERT_TRUE(reader.Open(write_pattern(dir, "game.img", 2352 * 10).string()));
    ASSERT_EQ(reader.TrackCount(), 1u);
    EXPECT_EQ(reader.TrackStartLBA(1), 0u);
    EXPECT_EQ(reader.TrackPregapLBA(1), 0u);
    EXPECT_FALSE(reader.TrackIsAudio(1));
    // Track numbers start at 1. Track 2 does not exist and answers 0 and not audio, just as track
    // 1 does, so only TrackCount tells them apart.
    EXPECT_EQ(reader.TrackStartLBA(2), 0u);
    EXPECT_FALSE(reader.TrackIsAudio(2));
    // Not a file system: opens, with no volume identifier and no root.
    EXPECT_EQ(reader.GetVolumeID(), "");
    EXPECT_EQ(reader.GetRootDirectory(), 0u);

    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetSectorCount(), 0u);
    EXPECT_EQ(reader.TrackCount(), 0u);
    EXPECT_EQ(reader.GetBinPath(), "");
    uint8_t out[kSectorRawSize];
    EXPECT_FALSE(reader.ReadSector(0, out));
}

// Whole sectors come back byte for byte; user data sits at 16 in Mode 1 sectors and at 24 in Mode 2.
TEST(ISOReader, UserDataFollowsTheSectorMode)
{
    corvane_test::TempFolder dir;
    std::string image;
    for (uint32_t lba = 0; lba < 3; ++lba) {
        uint8_t sector[kSectorRawSize] = {};
        // Only the middle sector is Mode 1, so the mode has to be read from each sector rather
        // than once for the image.
        const uint8_t mode = lba == 1 ? kSectorMode1 : kSectorMode2;
        sector_write_sync_header(sector, lba, mode);
        // The fill starts after the 12 sync and 4 header bytes. Neighbouring bytes differ by one,
        // so using offset 16 in place of 24 shows in the comparison.
        for (size_t i = 16; i < kSectorRawSize; ++i)
            sector[i] = uint8_t(i + lba);
        image.append(reinterpret_cast<const char*>(sector), sizeof(sector));
    }
    const fs::path path = dir.write("modes.bin", image);
    ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    for (uint32_t lba = 0; lba < 3; ++lba) {
        SCOPED_TRACE(lba);
        const uint8_t* stored = reinterpret_cast<const uint8_t*>(image.data()) + lba * kSectorRawSize;
        uint8_t raw[kSectorRawSize];
        ASSERT_TRUE(reader.ReadRawSector(lba, raw));
        EXPECT_EQ(std::memcmp(raw, stored, kSectorRawSize), 0);
        uint8_t user[kSectorUserDataSize];
        ASSERT_TRUE(reader.ReadSector(lba, user));
        const size_t offset = lba == 1 ? kSectorMode1DataOffset : kSectorMode2DataOffset;
        EXPECT_EQ(std::memcmp(user, stored + offset, kSectorUserDataSize), 0);
    }
}

TEST(ISOReader, CueSheetWithTwoFiles)
{
    corvane_test::TempFolder dir;
    write_pattern(dir, "a.bin", 2352 * 1000);
    write_pattern(dir, "B.BIN", 2352 * 500);
    // The sheet says b.bin while the file on disk is B.BIN, so the name must resolve even where
    // the file system is case-sensitive.
    const fs::path cue = dir.write("disc.cue",
                                   "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                   "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                   "    INDEX 01 00:02:00\n");
    ISOReader reader;
    ASSERT_TRUE(reader.Open(cue.string()));
    EXPECT_EQ(reader.GetSectorCount(), 1500u);
    EXPECT_EQ(reader.GetBinPath(), (dir.path() / "a.bin").string());
    // The first file covers sectors 0 to 999 and the second 1000 to 1499. The checks sit on both
    // sides of the seam and one past the end.
    ASSERT_NE(reader.SegmentForLBA(999), nullptr);
    EXPECT_EQ(reader.SegmentForLBA(999)->start_lba, 0u);
    ASSERT_NE(reader.SegmentForLBA(1000), nullptr);
    EXPECT_EQ(reader.SegmentForLBA(1000)->start_lba, 1000u);
    EXPECT_EQ(reader.SegmentForLBA(1000)->sector_count, 500u);
    EXPECT_EQ(reader.SegmentForLBA(1500), nullptr);
    // Index times count from the start of their own file. INDEX 01 at 00:02:00 is 2 * 75 = 150
    // frames into the second file, so track 2 starts at 1000 + 150, and its INDEX 00 puts the
    // pregap at 1000.
    EXPECT_EQ(reader.TrackStartLBA(2), 1150u);
    EXPECT_EQ(reader.TrackPregapLBA(2), 1000u);
    EXPECT_TRUE(reader.TrackIsAudio(2));

    // The first sector of the second file is that file's first 2352 bytes.
    uint8_t raw[kSectorRawSize];
    ASSERT_TRUE(reader.ReadRawSector(1000, raw));
    const std::vector<uint8_t> b = disc_test::read_bytes(dir.path() / "B.BIN");
    EXPECT_EQ(std::memcmp(raw, b.data(), kSectorRawSize), 0);
}

TEST(ISOReader, CueSheetsThatDoNotOpen)
{
    corvane_test::TempFolder dir;
    write_pattern(dir, "a.bin", 2352 * 4);
    dir.write("song.wav", "RIFF");
    dir.write("empty.bin", "");
    // One unusable file rejects the whole sheet, even when the file before it is good, and nothing
    // of that file may remain in the reader.
    const char* sheets[] = {
        "FILE \"a.bin\" BINARY\nFILE \"song.wav\" WAVE\n",  // a WAVE file
        "FILE \"a.bin\" MP3\n",
        "FILE \"missing.bin\" BINARY\n",
        "FILE \"empty.bin\" BINARY\n",
        "REM nothing here\n",
        "FILE \"a.bin\" BIN",  // truncated in the middle of the type
    };
    for (const char* text : sheets) {
        SCOPED_TRACE(text);
        ISOReader reader;
        EXPECT_FALSE(reader.Open(dir.write("bad.cue", text).string()));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.GetSectorCount(), 0u);
        EXPECT_EQ(reader.TrackCount(), 0u);
    }
    // A sheet with files but no tracks is one data track at 0.
    ISOReader reader;
    // The upper-case extension must still be recognised as a cue sheet.
    ASSERT_TRUE(reader.Open(dir.write("notracks.CUE", "FILE \"a.bin\" BINARY\n").string()));
    ASSERT_EQ(reader.TrackCount(), 1u);
    EXPECT_EQ(reader.TrackStartLBA(1), 0u);
}

// A data track and a CD-DA track with a stored pregap, one file per track, as the fixture writes them.
TEST(ISOReader, MultiTrackDiscWithAudio)
{
    fixture::IsoBuilder iso("CORVANE TEST");
    std::string error;
    ASSERT_TRUE(iso.add_system_cnf("GAME.EXE", &error)) << error;
    std::vector<fixture::DiscTrack> tracks(2);
    ASSERT_TRUE(iso.build(&tracks[0].data, &error)) << error;
    tracks[1].audio = true;
    tracks[1].pregap_frames = 150;
    tracks[1].samples = fixture::test_tone_samples(20);
    corvane_test::TempFolder dir;
    fixture::WrittenDisc written;
    ASSERT_TRUE(fixture::write_disc_image(tracks, dir.path() / "game", fixture::DiscFiles::PerTrack, &written, &error))
        << error;

    ISOReader reader;
    ASSERT_TRUE(reader.Open(written.cue.string()));
    // The length of the data track depends on what the builder lays out, so the expected positions
    // are derived from it instead of being fixed numbers.
    const uint32_t data = uint32_t(tracks[0].data.size());
    EXPECT_EQ(reader.GetVolumeID(), "CORVANETEST");
    EXPECT_EQ(reader.GetSectorCount(), data + 150 + 20);
    ASSERT_EQ(reader.TrackCount(), 2u);
    EXPECT_FALSE(reader.TrackIsAudio(1));
    EXPECT_TRUE(reader.TrackIsAudio(2));
    EXPECT_EQ(reader.TrackPregapLBA(2), data);
    EXPECT_EQ(reader.TrackStartLBA(2), data + 150);

    uint8_t raw[kSectorRawSize];
    // An audio sector has no header or user data area; all 2352 bytes are samples. Those stored
    // after the 150 pregap sectors must match the start of the tone.
    ASSERT_TRUE(reader.ReadRawSector(data + 150, raw));
    EXPECT_EQ(std::memcmp(raw, tracks[1].samples.data(), kSectorRawSize), 0);
    uint8_t user[kSectorUserDataSize];
    // Sector 16 holds the volume descriptor. Reading it as user data must give the 2048 bytes the
    // builder produced, without the raw framing added on writing.
    ASSERT_TRUE(reader.ReadSector(16, user));
    EXPECT_EQ(std::memcmp(user, tracks[0].data[16].data.data(), kSectorUserDataSize), 0);

    // Q in the pregap still reports track 1, counting up; at index 01 track 2 starts at 00:00:00.
    uint8_t q[PS1::kSubChannelQSize];
    bool valid = false;
    ASSERT_TRUE(reader.ReadSubChannelQ(data + 10, q, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[1], 0x01);
    // Track 1 starts at 0, so the time within the track is the disc address itself, without the
    // 150 frames that absolute times add.
    const SectorMsf rel = sector_frames_to_msf(data + 10);
    EXPECT_EQ(q[5], sector_to_bcd(rel.frame));
    ASSERT_TRUE(reader.ReadSubChannelQ(data + 150, q, &valid));
    // Control is 0 for audio, where the data track gave 4; the low half is still 1.
    EXPECT_EQ(q[0], 0x01);
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[3], 0);
    EXPECT_EQ(q[4], 0);
    EXPECT_EQ(q[5], 0);
}

TEST(ISOReader, SubChannelQRecords)
{
    corvane_test::TempFolder dir;
    ISOReader reader;
    // 5000 sectors leave room for address 4500, the first one a full minute into the track.
    ASSERT_TRUE(reader.Open(write_pattern(dir, "game.bin", 2352 * 5000).string()));
    struct Case {
        uint32_t lba;
        uint8_t q[PS1::kSubChannelQSize];
    };
    // Times are in BCD at 75 frames a second. Address 4500 is 60 seconds, 01:00:00, into the
    // track, and 4500 + 150 = 4650 frames, 01:02:00, on the disc. Address 0 is likewise 00:02:00
    // on the disc.
    const Case cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20}},
        {4500, {0x41, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0xE5, 0xEE}},
    };
    for (const Case& c : cases) {
        uint8_t q[PS1::kSubChannelQSize] = {};
        bool valid = false;
        ASSERT_TRUE(reader.ReadSubChannelQ(c.lba, q, &valid));
        EXPECT_TRUE(valid);
        EXPECT_EQ(std::vector<uint8_t>(q, q + sizeof(q)), std::vector<uint8_t>(c.q, c.q + sizeof(c.q))) << c.lba;
    }
    bool valid = false;
    // A null buffer is refused even on an open image, and after Close a proper buffer is refused
    // as well.
    EXPECT_FALSE(reader.ReadSubChannelQ(0, nullptr, &valid));
    reader.Close();
    uint8_t q[PS1::kSubChannelQSize];
    EXPECT_FALSE(reader.ReadSubChannelQ(0, q, &valid));
}

}  // namespace
