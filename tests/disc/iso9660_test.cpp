/*
 * Tests how ISOReader finds, lists and reads files on ISO 9660 images. One part builds a file
 * system with the fixture writer, stores the same sectors as a raw or a 2048-byte image and runs
 * the same lookup tests on both, so the two layouts must give the same answers. The other part
 * lays out a volume descriptor and root directory by hand, because it needs lengths and sizes that
 * contradict each other. In both parts the image is written to a temporary folder first, then
 * opened and queried.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/iso_reader.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/iso9660_writer.h"

namespace {

namespace fs = std::filesystem;
using PS1::ISOFileEntry;
using PS1::ISOReader;

// A directory record takes 33 bytes plus its identifier. With 12-character names, 80 records need
// at least 80 * 45 = 3600 bytes, more than one 2048-byte sector holds.
constexpr int kManyFiles = 80;  // enough records to fill more than one directory sector

// The seed shifts every byte, so GAME.EXE (seed 1) and DATA/FILE.BIN (seed 2) differ at each
// offset and reading the wrong file shows in a comparison.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + seed);
    return v;
}

// Counting from 1000 keeps four digits in every name, so name order equals numeric order. The
// listing test relies on this when it compares entry i with many_name(i).
std::string many_name(int i) { return "MANY/FILE" + std::to_string(1000 + i) + ".DAT"; }

// The same file system written as a raw image and as a 2048-byte image.
class IsoLookup : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        fixture::IsoBuilder iso("MOTH CROWN");
        std::string error;
        ASSERT_TRUE(iso.add_system_cnf("GAME.EXE", &error)) << error;
        ASSERT_TRUE(iso.add_file("GAME.EXE", pattern(3000, 1), &error)) << error;
        ASSERT_TRUE(iso.add_file("DATA/FILE.BIN", data, &error)) << error;
        ASSERT_TRUE(iso.add_file("A/B/C.TXT", {'x'}, &error)) << error;
        for (int i = 0; i < kManyFiles; ++i)
            ASSERT_TRUE(iso.add_file(many_name(i), {uint8_t(i)}, &error)) << error;
        std::vector<fixture::UserSector> sectors;
        ASSERT_TRUE(iso.build(&sectors, &error)) << error;
        // Both branches store the same sectors. The raw branch opens the written bin itself, not a
        // cue sheet, so neither case tells the reader the sector size.
        if (GetParam()) {
            std::vector<fixture::DiscTrack> tracks(1);
            tracks[0].data = sectors;
            fixture::WrittenDisc written;
            ASSERT_TRUE(fixture::write_disc_image(tracks, dir.path() / "game", fixture::DiscFiles::Single, &written,
                                                  &error))
                << error;
            ASSERT_TRUE(reader.Open(written.bins[0].string()));
        } else {
            ASSERT_TRUE(fixture::write_cooked_image(sectors, dir.path() / "game.iso", &error)) << error;
            ASSERT_TRUE(reader.Open((dir.path() / "game.iso").string()));
        }
    }

    // Members are destroyed in reverse order, so reader goes before dir, whose folder holds the
    // image it has open.
    std::vector<uint8_t> data = pattern(5000, 2);
    corvane_test::TempFolder dir;
    ISOReader reader;
};

TEST_P(IsoLookup, FindsRootAndFirstLevelNames)
{
    EXPECT_EQ(reader.GetVolumeID(), "MOTHCROWN");
    struct Case {
        const char* path;
        bool found;
    };
    // Lookup ignores case, takes either slash and allows a leading one, but a version suffix is
    // not part of the name. It reaches one directory below the root: A/B/C.TXT exists on the image
    // and still must not be found. An empty path finds nothing, although ListFiles takes it as the
    // root.
    const Case cases[] = {
        {"SYSTEM.CNF", true},  {"system.cnf", true},     {"/SYSTEM.CNF", true}, {"SYSTEM.CNF;1", false},
        {"DATA/FILE.BIN", true}, {"data\\file.bin", true}, {"DATA", true},      {"a/b/c", false},
        {"A/B/C.TXT", false},  {"MISSING.BIN", false},   {"NOPE/FILE.BIN", false}, {"", false},
    };
    for (const Case& c : cases) {
        ISOFileEntry entry;
        EXPECT_EQ(reader.FindFile(c.path, entry), c.found) << c.path;
    }
    ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("system.cnf", entry));
    EXPECT_EQ(entry.name, "SYSTEM.CNF");
    EXPECT_FALSE(entry.is_directory);
    ASSERT_TRUE(reader.FindFile("DATA", entry));
    EXPECT_TRUE(entry.is_directory);
    EXPECT_EQ(reader.GetFileSize("DATA/FILE.BIN"), 5000u);
    // A missing file reports size 0, so the size alone cannot tell it from an empty file.
    EXPECT_EQ(reader.GetFileSize("MISSING.BIN"), 0u);
}

TEST_P(IsoLookup, ListsWithoutTheSpecialEntries)
{
    const std::vector<ISOFileEntry> root = reader.ListFiles("");
    std::vector<std::string> names;
    for (const ISOFileEntry& e : root)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "DATA", "GAME.EXE", "MANY", "SYSTEM.CNF"}));
    // Two 32-bit values share the result: the high half is the root's length of 2048 bytes, and
    // the low half must be non-zero on a valid volume.
    EXPECT_NE(reader.GetRootDirectory() & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(reader.GetRootDirectory() >> 32, 2048u);

    // A directory of more than one sector, padded after the last record of the first.
    const std::vector<ISOFileEntry> many = reader.ListFiles("many");
    // Stops here on a wrong count, since the loop below indexes the list up to kManyFiles. A
    // listing that ended at the padding would hold only the first sector's names.
    ASSERT_EQ(many.size(), size_t(kManyFiles));
    for (int i = 0; i < kManyFiles; ++i)
        EXPECT_EQ("MANY/" + many[size_t(i)].name, many_name(i));
    ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("MANY", entry));
    EXPECT_GT(entry.size, 2048u);
    EXPECT_TRUE(reader.ListFiles("NOPE").empty());
    EXPECT_TRUE(reader.ListFiles("GAME.EXE").empty());  // not a directory
}

TEST_P(IsoLookup, ReadsFilesUpToTheirSize)
{
    // The 0xEE fill reveals writes past the returned count. Byte 100 of the file is 100 * 13 + 2 =
    // 1302, or 0x16 in eight bits, so copying one byte too many would change out[100]. The full
    // read covers two whole sectors and 904 bytes of a third.
    std::vector<uint8_t> out(10000, 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA/FILE.BIN", out.data(), 100), 100u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, out.begin()));
    EXPECT_EQ(out[100], 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA/FILE.BIN", out.data(), out.size()), 5000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[5000], 0xEE);
    EXPECT_EQ(reader.ReadFile("DATA/FILE.BIN", nullptr, 100), 0u);
    EXPECT_EQ(reader.ReadFile("MISSING.BIN", out.data(), 100), 0u);
    reader.Close();
    ISOFileEntry entry;
    EXPECT_FALSE(reader.FindFile("SYSTEM.CNF", entry));
    EXPECT_TRUE(reader.ListFiles("").empty());
}

// The lambda supplies the test name suffix, which GoogleTest requires to be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Images, IsoLookup, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Raw" : "Cooked"; });

// A 2048-byte image whose volume descriptor and root directory are written by hand.
struct HandMadeImage {
    // 24 * 2048 = 49152 bytes is not a multiple of 2352, so the image is taken as 2048-byte
    // sectors. A new sector count must keep that property.
    static constexpr uint32_t kSectors = 24;
    static constexpr uint32_t kRootLba = 18;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSectors * 2048);

    uint8_t* sector(uint32_t lba) { return bytes.data() + size_t(lba) * 2048; }

    HandMadeImage(uint32_t root_size)
    {
        // Sector 16 holds the primary volume descriptor: type 1, the CD001 mark, a space-padded
        // volume identifier at 40 and the root's record at 156. Offsets 158 and 166 are that
        // record's extent and size, little-endian halves only.
        uint8_t* pvd = sector(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        std::memset(pvd + 40, ' ', 32);
        std::memcpy(pvd + 40, "TWO WORDS", 9);
        platform::le_put_u32(pvd + 158, kRootLba);
        platform::le_put_u32(pvd + 166, root_size);
    }

    // A record at `pos` of the root with the given lengths and identifier.
    void record(size_t pos, uint8_t length, uint8_t id_length, const std::string& id)
    {
        uint8_t* r = sector(kRootLba) + pos;
        r[0] = length;
        platform::le_put_u32(r + 2, 20);
        platform::le_put_u32(r + 10, 10);
        r[32] = id_length;
        // Copies the real length of id, not id_length, so a record can claim a longer identifier
        // than it has. The copy is cut at the end of the image.
        std::memcpy(r + 33, id.data(), std::min<size_t>(id.size(), bytes.size() - size_t(r + 33 - bytes.data())));
    }

    fs::path write(const corvane_test::TempFolder& dir, const std::string& name) const
    {
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    }
};

// Damaged directories list what is sound and never read outside their buffer. The last record of
// the sector ends exactly at the buffer's end: once with an identifier running past it, once with a
// record length running past it.
TEST(IsoLookupHostile, DamagedDirectoriesListOnlySoundRecords)
{
    corvane_test::TempFolder dir;
    for (uint8_t last_length : {84, 100}) {
        HandMadeImage image(2048);
        // Each position is the previous one plus that record's length: 0, 34, 74, 114, 147, 179.
        // Changing one length means moving the records after it.
        image.record(0, 34, 1, std::string(1, '\0'));
        image.record(34, 40, 6, "GOOD;1");
        image.record(74, 40, 200, "LONGID");  // identifier longer than its record
        image.record(114, 33, 0, "");         // no identifier
        image.record(147, 32, 1, "S");        // record too short
        // Seven 255-byte records without identifiers lead from 179 to 179 + 7 * 255 = 1964. That
        // leaves 84 bytes, so a last length of 84 ends exactly at 2048 and one of 100 would end at
        // 2064.
        size_t pos = 179;
        for (int i = 0; i < 7; ++i, pos += 255)
            image.record(pos, 255, 0, "");
        image.record(pos, last_length, 255, "EDGE");
        ISOReader reader;
        ASSERT_TRUE(reader.Open(image.write(dir, "damaged.iso").string()));
        EXPECT_EQ(reader.GetVolumeID(), "TWOWORDS");
        std::vector<std::string> names;
        for (const ISOFileEntry& e : reader.ListFiles(""))
            names.push_back(e.name);
        EXPECT_EQ(names, std::vector<std::string>({"GOOD"}));
    }
    // A directory size of almost 4 GiB is read only up to the end of the image.
    for (uint32_t size : {0xFFFFF000u, 0xFFFFF800u, 0xFFFFFFFFu, 0x00100000u}) {
        HandMadeImage image(size);
        image.record(0, 40, 6, "HUGE;1");
        ISOReader reader;
        ASSERT_TRUE(reader.Open(image.write(dir, "huge.iso").string()));
        const std::vector<ISOFileEntry> root = reader.ListFiles("");
        // 0xFFFFF800 is the largest multiple of 2048 in 32 bits. A larger size cannot be rounded
        // up to whole sectors without overflowing and is expected to list nothing; the others
        // still give the one record.
        EXPECT_EQ(root.size(), size > 0xFFFFF800u ? 0u : 1u) << size;
        // Sector 24 is one past the last. In the next call the start plus the sector count would
        // also wrap in 32 bits.
        EXPECT_TRUE(reader.ListFilesByLBA(HandMadeImage::kSectors, 2048).empty());
        EXPECT_TRUE(reader.ListFilesByLBA(0xFFFFFFFFu, 0xFFFFF800u).empty());
    }
}

TEST(IsoLookupHostile, NoVolumeDescriptorFindsNothing)
{
    corvane_test::TempFolder dir;
    HandMadeImage image(2048);
    // Spoils the CD001 mark. The image still opens, but the sound record in its root must stay out
    // of reach.
    image.sector(16)[1] = 'X';
    image.record(0, 40, 6, "GOOD;1");
    ISOReader reader;
    ASSERT_TRUE(reader.Open(image.write(dir, "plain.img").string()));
    EXPECT_EQ(reader.GetVolumeID(), "");
    EXPECT_EQ(reader.GetRootDirectory(), 0u);
    ISOFileEntry entry;
    EXPECT_FALSE(reader.FindFile("GOOD", entry));
}

}  // namespace
