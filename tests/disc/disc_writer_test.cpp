/*
 * Checks the disc writer from the file tree down to raw sectors and cue sheets. IsoBuilder turns
 * named files into user-data sectors, write_disc_image wraps these and the audio samples in raw
 * sectors, and the cue writer describes the result. The tests read the output back through fixed
 * ISO 9660 offsets and a small directory walk instead of the writer's own code, so an error in the
 * writer cannot cancel itself out. SampleDisc supplies the same small file tree to the builder
 * tests and to the image tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/sector_ecc.h"
#include "tests/support/temp_folder.h"
#include "tests/disc/disc_test_support.h"
#include "tools/fixture/cue_writer.h"
#include "tools/fixture/disc_image.h"
#include "tools/fixture/iso9660_writer.h"

namespace {

using namespace fixture;
using disc_test::directory_records;
using disc_test::Record;

// Gives repeatable bytes that differ between seeds at each position: seed 1 starts 1, 14, 27 and
// seed 2 starts 2, 15, 28. As 13 is odd, any 256 bytes in a row hold each value once, so shifted
// data shows up.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + seed);
    return v;
}

// The bytes of `count` user-data sectors from `lba` joined.
std::vector<uint8_t> user_bytes(const std::vector<UserSector>& s, uint32_t lba, uint32_t count)
{
    // The sectors are indexed without a check, so the range must lie on the disc. Any padding in
    // the last sector comes along, and callers cut the result to the recorded size.
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.insert(out.end(), s[lba + i].data.begin(), s[lba + i].data.end());
    return out;
}

// A directory's recorded size is a whole number of sectors, so the division leaves no remainder:
// 4096 gives two sectors.
std::vector<Record> list(const std::vector<UserSector>& s, const Record& dir)
{
    return directory_records(user_bytes(s, dir.lba, dir.size / 2048));
}

// Ids are compared as recorded, so a file needs its ";1" and a directory has none. The record is
// returned by value and stays valid when the list was a temporary.
std::optional<Record> find(const std::vector<Record>& records, const std::string& id)
{
    for (const Record& r : records)
        if (r.id == id)
            return r;
    return std::nullopt;
}

// The sizes are chosen to end inside a sector: 3000 bytes take two sectors and 5000 take three.
// The inputs are kept beside the built sectors for comparison.
struct SampleDisc {
    std::vector<uint8_t> exe = pattern(3000, 1);
    std::vector<uint8_t> data = pattern(5000, 2);
    std::vector<UserSector> xa;
    std::vector<UserSector> sectors;

    // Uses EXPECT throughout, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    SampleDisc()
    {
        for (uint8_t i = 0; i < 3; ++i)
            xa.push_back(xa_audio_sector(1, i, kXaCodingStereo, pattern(2304, i)));
        // The files are added out of alphabetical order and their folders are never declared, so
        // the builder has to sort the entries and create A, B and C from the one deep path.
        IsoBuilder iso("MOTH CROWN");
        std::string error;
        EXPECT_TRUE(iso.add_file("GAME.EXE", exe, &error)) << error;
        EXPECT_TRUE(iso.add_file("DATA/FILE.BIN", data, &error)) << error;
        EXPECT_TRUE(iso.add_file("A/B/C/DEEP.TXT", {'x'}, &error)) << error;
        EXPECT_TRUE(iso.add_xa_file("MUSIC/TRACK.XA", xa, &error)) << error;
        EXPECT_TRUE(iso.add_system_cnf("GAME.EXE", &error)) << error;
        EXPECT_TRUE(iso.build(&sectors, &error)) << error;
    }
};

TEST(IsoBuilder, VolumeDescriptorsAndPathTables)
{
    SampleDisc disc;
    // ISO 9660 puts the first volume descriptor at sector 16, after the system area.
    const std::vector<uint8_t>& pvd = disc.sectors[16].data;
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
    EXPECT_EQ(pvd[6], 1);
    EXPECT_EQ(std::string(pvd.begin() + 8, pvd.begin() + 40), "PLAYSTATION" + std::string(21, ' '));
    EXPECT_EQ(std::string(pvd.begin() + 40, pvd.begin() + 72), "MOTH CROWN" + std::string(22, ' '));
    EXPECT_EQ(platform::le_get_u32(pvd.data() + 80), disc.sectors.size());
    // The size is stored twice, little-endian at 80 and big-endian at 84, so byte 87 is the lowest
    // byte of the second copy.
    EXPECT_EQ(pvd[84 + 3], uint8_t(disc.sectors.size()));  // big-endian half
    EXPECT_EQ(platform::le_get_u16(pvd.data() + 128), 2048);
    EXPECT_EQ(platform::le_get_u32(pvd.data() + 140), 18u);  // L path table
    EXPECT_EQ(pvd[151], 19);                                 // M path table, big-endian
    EXPECT_EQ(std::string(pvd.begin() + 1024, pvd.begin() + 1032), "CD-XA001");
    // 33 fixed bytes and a one-byte name make 34, which is even and needs no padding.
    EXPECT_EQ(pvd[156], 34);  // root directory record
    EXPECT_EQ(pvd[881], 1);

    const std::vector<uint8_t>& term = disc.sectors[17].data;
    EXPECT_EQ(term[0], 255);
    EXPECT_EQ(std::string(term.begin() + 1, term.begin() + 6), "CD001");

    // Path table: breadth first, each directory with its parent's number.
    const std::vector<uint8_t>& lt = disc.sectors[18].data;
    const std::vector<uint8_t>& mt = disc.sectors[19].data;
    // Directories are numbered from 1 in table order: root 1, A 2, DATA 3, MUSIC 4, B 5, C 6. So B
    // has parent 2 and C has parent 5, while the root names itself. The root's name is one zero
    // byte, which is why its string is built with a length.
    struct Expected {
        std::string name;
        uint16_t parent;
    } expected[] = {{std::string(1, '\0'), 1}, {"A", 1}, {"DATA", 1}, {"MUSIC", 1}, {"B", 2}, {"C", 5}};
    size_t pos = 0;
    for (const Expected& e : expected) {
        // The walk steps by this length, so a wrong one has to stop the test before later reads go
        // astray.
        ASSERT_EQ(lt[pos], e.name.size());
        EXPECT_EQ(std::string(lt.begin() + pos + 8, lt.begin() + pos + 8 + lt[pos]), e.name);
        EXPECT_EQ(platform::le_get_u16(lt.data() + pos + 6), e.parent);
        EXPECT_EQ(mt[pos + 7], e.parent);  // big-endian copy
        EXPECT_EQ(platform::le_get_u32(lt.data() + pos + 2), uint32_t(mt[pos + 2] << 24 | mt[pos + 3] << 16 |
                                                                        mt[pos + 4] << 8 | mt[pos + 5]));
        // An entry is 8 bytes, the name, and a pad byte after an odd name: 10 for A, 12 for DATA,
        // 14 for MUSIC. The six entries add up to 66, which the size in the descriptor must equal.
        pos += 8 + lt[pos] + (lt[pos] % 2);
    }
    EXPECT_EQ(platform::le_get_u32(pvd.data() + 132), pos);  // path table size
    EXPECT_EQ(platform::le_get_u32(lt.data() + 2), platform::le_get_u32(pvd.data() + 158));  // root extent
}

TEST(IsoBuilder, DirectoriesFilesAndSystemCnf)
{
    SampleDisc disc;
    const std::vector<uint8_t>& pvd = disc.sectors[16].data;
    // The root has no parent entry to be found in, so its record is put together from the copy at
    // offset 156 of the descriptor, with the extent at +2 and the size at +10.
    const Record root{"", platform::le_get_u32(pvd.data() + 158), platform::le_get_u32(pvd.data() + 166), true, 0};
    const std::vector<Record> top = list(disc.sectors, root);
    std::vector<std::string> ids;
    for (const Record& r : top)
        ids.push_back(r.id);
    // The first two ids are the directory itself and its parent; after them files and folders are
    // sorted together by name.
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(1, '\0'), std::string(1, '\1'), "A", "DATA", "GAME.EXE;1",
                                             "MUSIC", "SYSTEM.CNF;1"}));
    EXPECT_EQ(top[0].lba, root.lba);
    EXPECT_EQ(top[1].lba, root.lba);  // the root is its own parent

    const std::optional<Record> cnf = find(top, "SYSTEM.CNF;1");
    ASSERT_TRUE(cnf);
    EXPECT_FALSE(cnf->directory);
    const std::string boot = "BOOT = cdrom:\\GAME.EXE;1\r\n";
    EXPECT_EQ(cnf->size, boot.size());
    const std::vector<uint8_t> cnf_bytes = user_bytes(disc.sectors, cnf->lba, 1);
    EXPECT_EQ(std::string(cnf_bytes.begin(), cnf_bytes.begin() + long(boot.size())), boot);

    const std::optional<Record> exe = find(top, "GAME.EXE;1");
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->size, 3000u);
    // Two sectors hold 4096 bytes, so the padding after byte 3000 is cut off before the
    // comparison.
    std::vector<uint8_t> exe_bytes = user_bytes(disc.sectors, exe->lba, 2);
    exe_bytes.resize(3000);
    EXPECT_EQ(exe_bytes, disc.exe);
    EXPECT_EQ(disc.sectors[exe->lba].submode, kSubmodeData);
    // The end flags belong on the last sector of a file alone; the line above checks that the
    // first one has none.
    EXPECT_EQ(disc.sectors[exe->lba + 1].submode, kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile);

    const std::optional<Record> data_dir = find(top, "DATA");
    ASSERT_TRUE(data_dir && data_dir->directory);
    const std::vector<Record> in_data = list(disc.sectors, *data_dir);
    EXPECT_EQ(in_data[1].lba, root.lba);
    const std::optional<Record> file = find(in_data, "FILE.BIN;1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5000u);
    std::vector<uint8_t> file_bytes = user_bytes(disc.sectors, file->lba, 3);
    file_bytes.resize(5000);
    EXPECT_EQ(file_bytes, disc.data);

    // Each level is read from the extent that its parent's record points to, so one wrong extent
    // anywhere on the way to DEEP.TXT breaks the chain.
    const std::optional<Record> a = find(top, "A");
    ASSERT_TRUE(a);
    const std::optional<Record> b = find(list(disc.sectors, *a), "B");
    ASSERT_TRUE(b);
    const std::optional<Record> c = find(list(disc.sectors, *b), "C");
    ASSERT_TRUE(c);
    EXPECT_TRUE(find(list(disc.sectors, *c), "DEEP.TXT;1"));

    const std::optional<Record> music = find(top, "MUSIC");
    ASSERT_TRUE(music);
    const std::optional<Record> xa = find(list(disc.sectors, *music), "TRACK.XA;1");
    ASSERT_TRUE(xa);
    // The directory counts 2,048 bytes for each XA sector, although each one carries more than
    // that.
    EXPECT_EQ(xa->size, 3u * 2048u);
    // XA sectors must reach the disc with their own subheaders. Even the last has no end-of-file
    // flag added, unlike the files given as plain bytes.
    for (uint32_t i = 0; i < 3; ++i) {
        const UserSector& s = disc.sectors[xa->lba + i];
        EXPECT_TRUE(s.form2());
        EXPECT_EQ(s.channel, i);
        EXPECT_EQ(s.submode, kSubmodeAudio | kSubmodeForm2 | kSubmodeRealTime);
        EXPECT_EQ(s.coding, kXaCodingStereo);
        EXPECT_EQ(s.data, disc.xa[i].data);
    }
}

TEST(IsoBuilder, DirectoryOfTwoSectorsPadsItsFirstSector)
{
    IsoBuilder iso("MANY");
    std::string error;
    // An id such as "FILE100.BIN;1" has 13 characters, so its record takes at least 33 + 13 = 46
    // bytes. Eighty of them with the two 34-byte entries come to 3748 bytes or more, too much for
    // one sector.
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(iso.add_file("DIR/FILE" + std::to_string(100 + i) + ".BIN", {uint8_t(i)}, &error)) << error;
    std::vector<UserSector> sectors;
    ASSERT_TRUE(iso.build(&sectors, &error)) << error;
    // The root directory follows the two descriptors at 16 and 17 and the path tables at 18 and
    // 19.
    const std::vector<Record> top = directory_records(sectors[20].data);
    const std::optional<Record> dir = find(top, "DIR");
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->size, 4096u);
    const std::vector<Record> records = list(sectors, *dir);
    ASSERT_EQ(records.size(), 82u);
    // Shows that the walk reached the second sector; without it, the boundary check could pass on
    // a listing that never came near a boundary.
    bool crossed = false;
    for (const Record& r : records) {
        EXPECT_LE(r.position % 2048 + 46, 2048u) << r.id;  // no record crosses a sector
        crossed = crossed || r.position >= 2048;
    }
    EXPECT_TRUE(crossed);
    EXPECT_EQ(records.back().id, "FILE179.BIN;1");
    // File 179 was added with the byte 79, so this ties the last record to its own contents.
    EXPECT_EQ(sectors[records.back().lba].data[0], 79);
}

TEST(IsoBuilder, RefusesInvalidNamesAndClashes)
{
    // In order: lower case, a second dot, an empty path, a slash at either end, a space, a dot in
    // a folder name, and a name of 36 characters.
    const char* bad_paths[] = {"system.cnf", "TWO.DOTS.BIN", "", "/LEAD.BIN", "DIR/", "BAD NAME.BIN",
                               "D.IR/FILE.BIN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.BIN"};
    for (const char* path : bad_paths) {
        IsoBuilder iso("VOL");
        std::string error;
        EXPECT_FALSE(iso.add_file(path, {1}, &error)) << path;
        EXPECT_NE(error.find("is not a valid ISO 9660 path"), std::string::npos) << path << ": " << error;
    }
    // One builder serves the clash checks, since each refusal depends on an earlier file: FILE.BIN
    // cannot be added twice, and README cannot be a file and a folder at once.
    IsoBuilder iso("VOL");
    std::string error;
    ASSERT_TRUE(iso.add_file("FILE.BIN", {1}, &error));
    EXPECT_FALSE(iso.add_file("FILE.BIN", {2}, &error));
    EXPECT_EQ(error, "\"FILE.BIN\" is already on the disc.");
    ASSERT_TRUE(iso.add_file("README", {1}, &error));
    EXPECT_FALSE(iso.add_file("README/INNER.BIN", {2}, &error));
    EXPECT_EQ(error, "\"README/INNER.BIN\" passes through the file \"README\".");

    std::vector<UserSector> sectors;
    // The volume name is given to the constructor but refused by build, which has an error to fill
    // in. 33 characters are one more than the 32-byte field in the descriptor holds.
    EXPECT_FALSE(IsoBuilder("lower case").build(&sectors, &error));
    EXPECT_EQ(error, "\"lower case\" is not a valid volume identifier.");
    EXPECT_FALSE(IsoBuilder(std::string(33, 'A')).build(&sectors, &error));
}

TEST(DiscImage, Mode2SectorLayoutAndCapacity)
{
    uint8_t raw[kSectorRawSize];
    std::string error;
    UserSector s;
    s.file = 1;
    s.channel = 3;
    s.submode = kSubmodeData | kSubmodeEndOfFile;
    s.data = pattern(2048, 9);
    ASSERT_TRUE(encode_mode2_sector(s, 4350, raw, &error));
    // LBA 4350 plus the 150 lead-in frames is 4500, exactly one minute, so the address reads
    // 01:00:00. The mode byte 2 follows, then the four subheader bytes, stored twice.
    const uint8_t header[] = {0x01, 0x00, 0x00, 0x02, 1, 3, s.submode, 0, 1, 3, s.submode, 0};
    EXPECT_EQ(std::memcmp(raw + 12, header, sizeof header), 0);
    EXPECT_EQ(std::memcmp(raw + 24, s.data.data(), 2048), 0);
    EXPECT_EQ(sector_check(raw), SectorCheck::Ok);

    // Takes the sector one byte past the limit of its form: 2,048 for Form 1 here, and 2,324 for
    // the Form 2 sector below, which is accepted when exactly full.
    s.data.push_back(0);
    EXPECT_FALSE(encode_mode2_sector(s, 0, raw, &error));
    EXPECT_EQ(error, "Sector 0 holds 2049 bytes, more than its form takes (2048).");
    UserSector xa = xa_audio_sector(0, 0, 0, pattern(2324, 1));
    EXPECT_TRUE(encode_mode2_sector(xa, 0, raw, &error));
    EXPECT_EQ(std::memcmp(raw + 24, xa.data.data(), 2324), 0);
    xa.data.push_back(0);
    EXPECT_FALSE(encode_mode2_sector(xa, 0, raw, &error));
}

// A data track followed by an audio track with two seconds of pregap. The cut takes 23,520 bytes
// of tone down to 23,420, which still fill ten sectors, the last of them in part.
std::vector<DiscTrack> data_and_audio(const std::vector<UserSector>& iso)
{
    std::vector<DiscTrack> tracks(2);
    tracks[0].data = iso;
    tracks[1].audio = true;
    tracks[1].pregap_frames = 150;
    tracks[1].samples = test_tone_samples(10);
    tracks[1].samples.resize(tracks[1].samples.size() - 100);  // a partial last sector is padded
    return tracks;
}

// Checks the codes, address, submode and user data of each sector. The data track must be at the
// start of the buffer, because the index serves as LBA and as position in the file.
void expect_data_track(const std::vector<uint8_t>& bytes, const std::vector<UserSector>& iso)
{
    for (uint32_t lba = 0; lba < iso.size(); ++lba) {
        const uint8_t* s = bytes.data() + size_t(lba) * kSectorRawSize;
        ASSERT_EQ(sector_check(s), SectorCheck::Ok) << lba;
        const SectorMsf msf = sector_frames_to_msf(lba + 150);
        EXPECT_EQ(s[12], sector_to_bcd(msf.minute));
        EXPECT_EQ(s[13], sector_to_bcd(msf.second));
        EXPECT_EQ(s[14], sector_to_bcd(msf.frame));
        EXPECT_EQ(s[18], iso[lba].submode);
        ASSERT_EQ(std::memcmp(s + 24, iso[lba].data.data(), iso[lba].data.size()), 0) << lba;
    }
}

// Takes a pointer and a size because the track begins in the middle of a single-file image but at
// the start of a file of its own. Silence must fill the 150 pregap sectors and the space behind
// the samples.
void expect_audio_track(const uint8_t* bytes, size_t size, const std::vector<uint8_t>& samples)
{
    ASSERT_EQ(size, (150 + 10) * kSectorRawSize);
    for (size_t i = 0; i < 150 * kSectorRawSize; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(bytes + 150 * kSectorRawSize, samples.data(), samples.size()), 0);
    for (size_t i = 150 * kSectorRawSize + samples.size(); i < size; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(DiscImage, SingleFileImageWithCue)
{
    SampleDisc disc;
    const std::vector<DiscTrack> tracks = data_and_audio(disc.sectors);
    corvane_test::TempFolder dir;
    WrittenDisc written;
    std::string error;
    ASSERT_TRUE(write_disc_image(tracks, dir.path() / "game", DiscFiles::Single, &written, &error)) << error;
    ASSERT_EQ(written.bins.size(), 1u);
    const std::vector<uint8_t> bin = disc_test::read_bytes(written.bins[0]);
    const size_t data_size = disc.sectors.size() * kSectorRawSize;
    ASSERT_EQ(bin.size(), data_size + 160 * kSectorRawSize);
    expect_data_track(bin, disc.sectors);
    expect_audio_track(bin.data() + data_size, bin.size() - data_size, tracks[1].samples);

    const std::vector<uint8_t> cue = disc_test::read_bytes(written.cue);
    // With one file, positions count from its start, so the audio track follows the data sectors.
    // A data track of 100 sectors would give INDEX 00 at 00:01:25 and INDEX 01 at 00:03:25.
    EXPECT_EQ(std::string(cue.begin(), cue.end()),
              "FILE \"game.bin\" BINARY\n"
              "  TRACK 01 MODE2/2352\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 " + cue_position_text(uint32_t(disc.sectors.size())) + "\n"
              "    INDEX 01 " + cue_position_text(uint32_t(disc.sectors.size()) + 150) + "\n");
}

TEST(DiscImage, OneFilePerTrackWithCue)
{
    SampleDisc disc;
    const std::vector<DiscTrack> tracks = data_and_audio(disc.sectors);
    corvane_test::TempFolder dir;
    WrittenDisc written;
    std::string error;
    ASSERT_TRUE(write_disc_image(tracks, dir.path() / "game", DiscFiles::PerTrack, &written, &error)) << error;
    ASSERT_EQ(written.bins.size(), 2u);
    EXPECT_EQ(written.bins[0].filename(), "game_01.bin");
    EXPECT_EQ(written.bins[1].filename(), "game_02.bin");
    const std::vector<uint8_t> data = disc_test::read_bytes(written.bins[0]);
    ASSERT_EQ(data.size(), disc.sectors.size() * kSectorRawSize);
    expect_data_track(data, disc.sectors);
    const std::vector<uint8_t> audio = disc_test::read_bytes(written.bins[1]);
    expect_audio_track(audio.data(), audio.size(), tracks[1].samples);
    const std::vector<uint8_t> cue = disc_test::read_bytes(written.cue);
    // Each track has its own file here, so the positions start again at zero and do not depend on
    // the length of the data track.
    EXPECT_EQ(std::string(cue.begin(), cue.end()),
              "FILE \"game_01.bin\" BINARY\n"
              "  TRACK 01 MODE2/2352\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"game_02.bin\" BINARY\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 00:00:00\n"
              "    INDEX 01 00:02:00\n");
}

TEST(DiscImage, RefusesWhatItCannotRepresent)
{
    corvane_test::TempFolder dir;
    WrittenDisc written;
    std::string error;
    EXPECT_FALSE(write_disc_image({}, dir.path() / "none", DiscFiles::Single, &written, &error));
    EXPECT_EQ(error, "A disc needs at least one track.");
    std::vector<DiscTrack> tracks(1);
    tracks[0].pregap_frames = 2;
    EXPECT_FALSE(write_disc_image(tracks, dir.path() / "gap", DiscFiles::Single, &written, &error));
    EXPECT_EQ(error, "A data track cannot have a stored pregap here.");

    // The second sector is left without data, yet the image must be 4,096 bytes long: a short
    // sector still takes its full 2,048.
    std::vector<UserSector> sectors(2);
    sectors[0].data = pattern(2048, 4);
    ASSERT_TRUE(write_cooked_image(sectors, dir.path() / "game.iso", &error)) << error;
    const std::vector<uint8_t> iso = disc_test::read_bytes(dir.path() / "game.iso");
    ASSERT_EQ(iso.size(), 4096u);
    EXPECT_TRUE(std::equal(sectors[0].data.begin(), sectors[0].data.end(), iso.begin()));
    sectors.push_back(xa_audio_sector(0, 0, 0, {}));
    EXPECT_FALSE(write_cooked_image(sectors, dir.path() / "xa.iso", &error));
    EXPECT_EQ(error, "Sector 2 is Form 2, which a 2048-byte image cannot hold.");
    // A refused image must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "xa.iso"));
}

// XA files come as 2,336-byte records: subheader twice, then the rest of the sector.
TEST(DiscImage, XaRecordsBecomeSectorsOfTheirForm)
{
    std::vector<uint8_t> bytes(2 * kXaRecordSize, 0);
    const uint8_t audio[4] = {1, 3, kSubmodeAudio | kSubmodeForm2 | kSubmodeRealTime, kXaCodingStereo};
    const uint8_t data[4] = {1, 0, kSubmodeData, 0};
    // Each record starts with its four-byte subheader written twice; the first record is Form 2
    // audio and the second is Form 1 data.
    for (int copy = 0; copy < 2; ++copy) {
        std::memcpy(bytes.data() + copy * 4, audio, 4);
        std::memcpy(bytes.data() + kXaRecordSize + copy * 4, data, 4);
    }
    // Fills the first record behind its subheaders with 2,328 bytes. A Form 2 sector keeps the
    // first 2,324 of them, so the last four must be dropped.
    const std::vector<uint8_t> payload = pattern(kXaRecordSize - kSectorSubheaderSize, 9);
    std::copy(payload.begin(), payload.end(), bytes.begin() + kSectorSubheaderSize);
    std::vector<UserSector> sectors;
    std::string error;
    ASSERT_TRUE(xa_records_to_sectors(bytes, &sectors, &error)) << error;
    ASSERT_EQ(sectors.size(), 2u);
    EXPECT_EQ(sectors[0].channel, 3);
    EXPECT_TRUE(sectors[0].form2());
    EXPECT_EQ(sectors[0].coding, kXaCodingStereo);
    EXPECT_EQ(sectors[0].data, std::vector<uint8_t>(payload.begin(), payload.begin() + kSectorForm2DataSize));
    EXPECT_FALSE(sectors[1].form2());
    EXPECT_EQ(sectors[1].data.size(), kSectorUserDataSize);

    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> differing = bytes;
    // Byte 6 is the submode in the second copy of the subheader, so the two copies in record 1 now
    // disagree.
    differing[kXaRecordSize + 6] ^= 1;
    // Zero bytes would divide evenly into records, so the empty file needs a refusal of its own.
    // All cases reuse the same error string, which must be replaced each time.
    const Bad bad[] = {
        {"empty", {}, "An XA file of 0 bytes is not a whole number of 2336-byte records."},
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
         "An XA file of 4671 bytes is not a whole number of 2336-byte records."},
        {"subheaders differ", differing, "XA record 1 has two different subheaders."},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(xa_records_to_sectors(b.bytes, &sectors, &error));
        EXPECT_EQ(error, b.error);
    }
}

TEST(CueWriter, PositionsAndSeveralFiles)
{
    EXPECT_EQ(cue_position_text(0), "00:00:00");
    // A second has 75 frames and a minute 4,500, so frame 9229 is 2 minutes, 3 seconds and 4
    // frames.
    EXPECT_EQ(cue_position_text(2 * 4500 + 3 * 75 + 4), "02:03:04");
    // The values of a track are its number, whether it is audio, whether it has an INDEX 00, and
    // the two positions within its own file. Track 3 has no INDEX 00 and starts at 9000, which is
    // 02:00:00.
    const std::vector<CueFileEntry> files = {
        {"Disc (Track 1).bin", {{1, false, false, 0, 0}}},
        {"Disc (Track 2).bin", {{2, true, true, 0, 150}, {3, true, false, 0, 9000}}},
    };
    EXPECT_EQ(cue_sheet_text(files),
              "FILE \"Disc (Track 1).bin\" BINARY\n"
              "  TRACK 01 MODE2/2352\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"Disc (Track 2).bin\" BINARY\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 00:00:00\n"
              "    INDEX 01 00:02:00\n"
              "  TRACK 03 AUDIO\n"
              "    INDEX 01 02:00:00\n");
}

TEST(TestTone, StereoTriangleOfWholeSectors)
{
    const std::vector<uint8_t> tone = test_tone_samples(3);
    ASSERT_EQ(tone.size(), 3 * kSectorRawSize);
    int16_t peak = 0;
    // A stereo sample takes four bytes, left before right, both little-endian, so three sectors
    // hold 1,764 of them.
    for (size_t f = 0; f < tone.size() / 4; ++f) {
        const int16_t l = int16_t(platform::le_get_u16(tone.data() + 4 * f));
        const int16_t r = int16_t(platform::le_get_u16(tone.data() + 4 * f + 2));
        // The right channel is the left one inverted, so swapped or merged channels would be
        // noticed.
        EXPECT_EQ(l, -r);
        peak = std::max<int16_t>(peak, l);
    }
    EXPECT_EQ(peak, 12000);
    // The tone must come out the same on each call, since the tests of the finished image generate
    // it again to compare.
    EXPECT_EQ(test_tone_samples(3), tone);
}

}  // namespace
