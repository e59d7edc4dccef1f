/*
 * Checks the finished synthetic disc image byte by byte, then lets chdman judge it from outside.
 * The first test reads the volume descriptor to learn where the data track ends and uses that
 * length to find the pregap, the tone and the files. The other two turn images into CHD files,
 * once to get the same bytes back and once to see whether chdman can regenerate the error codes.
 * Tests that lack the guest toolchain or chdman are skipped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/disc/sector_ecc.h"
#include "tests/support/temp_folder.h"
#include "tests/disc/chd_test_support.h"
#include "tests/disc/disc_test_support.h"
#include "tests/guest/guest_toolchain.h"
#include "tests/guest/run_program.h"
#include "tools/fixture/disc_image.h"

namespace {

namespace fs = std::filesystem;
using chd_test::chdman;
using disc_test::read_bytes;

// In frames of 1/75 second: two seconds of pregap and four of tone. Both must agree with the image
// in the disc folder, since its expected size is computed from them.
constexpr uint32_t kAudioPregap = 150;
constexpr uint32_t kAudioSectors = 300;

const fs::path kDiscDir = CORVANE_SYNTHETIC_DISC_DIR;

// Copies the 2,048 user bytes of one raw sector. The position is not checked against the size of
// the image, so the caller has to know that the sector exists.
std::vector<uint8_t> user_data(const std::vector<uint8_t>& bin, uint32_t lba)
{
    const uint8_t* s = bin.data() + size_t(lba) * kSectorRawSize + kSectorMode2DataOffset;
    return {s, s + kSectorUserDataSize};
}

TEST(SyntheticDisc, EveryDataSectorPassesItsChecksAndTheAudioIsTheTone)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    const std::vector<uint8_t> bin = read_bytes(kDiscDir / "single.bin");
    // Sector 16 is read next, so at least 17 sectors must be there.
    ASSERT_GE(bin.size(), 17 * kSectorRawSize);
    const std::vector<uint8_t> pvd = user_data(bin, 16);
    ASSERT_EQ(std::string(pvd.begin() + 1, pvd.begin() + 6), "CD001");
    // Offset 80 of the volume descriptor holds the volume size in sectors. It covers the data
    // track alone, so the pregap and the tone come on top in the size check, which in turn keeps
    // the reads below inside the buffer.
    const uint32_t data_sectors = platform::le_get_u32(pvd.data() + 80);
    ASSERT_EQ(bin.size(), (data_sectors + kAudioPregap + kAudioSectors) * kSectorRawSize);

    for (uint32_t lba = 0; lba < data_sectors; ++lba) {
        const uint8_t* s = bin.data() + size_t(lba) * kSectorRawSize;
        ASSERT_EQ(sector_check(s), SectorCheck::Ok) << "LBA " << lba << ": " << sector_check_name(sector_check(s));
        // The address in a sector header runs ahead of the LBA by the lead-in and is stored as
        // BCD, so LBA 0 carries 00:02:00.
        const SectorMsf msf = sector_frames_to_msf(lba + kSectorLeadInFrames);
        ASSERT_EQ(s[12], sector_to_bcd(msf.minute));
        ASSERT_EQ(s[13], sector_to_bcd(msf.second));
        ASSERT_EQ(s[14], sector_to_bcd(msf.frame));
    }
    const std::vector<uint8_t> tone = fixture::test_tone_samples(kAudioSectors);
    const uint8_t* audio = bin.data() + size_t(data_sectors) * kSectorRawSize;
    EXPECT_TRUE(std::all_of(audio, audio + kAudioPregap * kSectorRawSize, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(audio + kAudioPregap * kSectorRawSize, tone.data(), tone.size()), 0);

    // GAME.EXE in the root holds the fixture program, and SYSTEM.CNF boots it.
    const std::vector<disc_test::Record> root =
        disc_test::directory_records(user_data(bin, platform::le_get_u32(pvd.data() + 158)));
    const std::vector<uint8_t> exe = read_bytes(CORVANE_GUEST_EXE_disc_boot);
    // The checks on the two files run inside the loop, so a missing file would skip them silently;
    // the flags turn that into a failure.
    bool found_exe = false, found_cnf = false;
    for (const disc_test::Record& r : root) {
        if (r.id == "GAME.EXE;1") {
            found_exe = true;
            ASSERT_EQ(r.size, exe.size());
            // A file lies in consecutive sectors, so its sector i is at r.lba + i.
            for (uint32_t i = 0; i < r.size / kSectorUserDataSize; ++i)
                ASSERT_EQ(user_data(bin, r.lba + i),
                          std::vector<uint8_t>(exe.begin() + i * kSectorUserDataSize,
                                               exe.begin() + (i + 1) * kSectorUserDataSize));
        }
        if (r.id == "SYSTEM.CNF;1") {
            found_cnf = true;
            // The sector is longer than the text, hence the cut to the recorded size before
            // comparing.
            const std::vector<uint8_t> text = user_data(bin, r.lba);
            EXPECT_EQ(std::string(text.begin(), text.begin() + r.size), "BOOT = cdrom:\\GAME.EXE;1\r\n");
        }
    }
    EXPECT_TRUE(found_exe);
    EXPECT_TRUE(found_cnf);

    // The per-track form holds the same bytes.
    std::vector<uint8_t> joined = read_bytes(kDiscDir / "split_01.bin");
    // The second file includes the stored pregap, so joining the two files gives the single image
    // without any filler.
    const std::vector<uint8_t> second = read_bytes(kDiscDir / "split_02.bin");
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(joined, bin);
}

// createcd then extractcd; the extracted single .bin must equal `expected`.
void expect_round_trip(const fs::path& cue, const std::vector<uint8_t>& expected)
{
    // The CHD, the extracted files and the log live in a folder of their own for each call. A
    // failed ASSERT leaves this helper but not the calling test, so the second cue sheet is still
    // tried when the first one fails.
    corvane_test::TempFolder dir;
    const fs::path chd = dir.path() / "disc.chd", log = dir.path() / "chdman.log";
    ASSERT_EQ(chdman({"createcd", "-i", cue.string(), "-o", chd.string()}, log), 0) << chd_test::file_text(log);
    ASSERT_EQ(chdman({"extractcd", "-i", chd.string(), "-o", (dir.path() / "out.cue").string(), "-ob",
                      (dir.path() / "out.bin").string()},
                     log),
              0)
        << chd_test::file_text(log);
    const std::vector<uint8_t> out = read_bytes(dir.path() / "out.bin");
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << cue;
}

TEST(SyntheticDisc, ChdmanRoundTripIsByteExact)
{
    CORVANE_SKIP_WITHOUT_GUEST_TOOLCHAIN();
    SKIP_WITHOUT_CHDMAN();
    const std::vector<uint8_t> bin = read_bytes(kDiscDir / "single.bin");
    expect_round_trip(kDiscDir / "single.cue", bin);
    // The split form is compared with the single image too, because extraction writes both tracks
    // into one .bin.
    expect_round_trip(kDiscDir / "split.cue", bin);
}

// chdman drops the sync and ECC of every sector whose ECC it can regenerate itself and stores the
// rest whole. So a data track with our codes compresses far better than the same track with one
// Q parity byte changed per sector: chdman's ECC agrees with ours.
TEST(SyntheticDisc, ChdmanRegeneratesOurErrorCodes)
{
    SKIP_WITHOUT_CHDMAN();
    std::vector<fixture::DiscTrack> tracks(1);
    // The bytes take the values 0 to 3 and repeat every four: sector 0 goes 0, 3, 2, 1 and sector
    // 1 goes 1, 0, 3, 2. Such data shrinks to very little, so stored error codes would dominate
    // the size of the CHD.
    for (uint32_t i = 0; i < 1000; ++i) {
        fixture::UserSector s;
        s.data.resize(kSectorUserDataSize);
        for (size_t k = 0; k < s.data.size(); ++k)
            s.data[k] = uint8_t((k * 7 + i) & 3);
        tracks[0].data.push_back(std::move(s));
    }
    corvane_test::TempFolder dir;
    fixture::WrittenDisc written;
    std::string error;
    ASSERT_TRUE(fixture::write_disc_image(tracks, dir.path() / "good", fixture::DiscFiles::Single, &written, &error))
        << error;
    std::vector<uint8_t> bin = read_bytes(written.bins[0]);
    // Flips one bit of the Q parity in each sector and leaves the user data alone, so the two
    // images differ in nothing but the validity of their codes.
    for (size_t at = 0; at < bin.size(); at += kSectorRawSize)
        bin[at + kSectorEccQOffset] ^= 0x01;
    ASSERT_TRUE(platform::write_file_atomic(dir.path() / "bad.bin", bin.data(), bin.size(), &error));
    ASSERT_TRUE(platform::write_file_atomic(dir.path() / "bad.cue",
                                            "FILE \"bad.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
                                            &error));
    const fs::path log = dir.path() / "chdman.log";
    ASSERT_EQ(chdman({"createcd", "-i", written.cue.string(), "-o", (dir.path() / "good.chd").string()}, log), 0);
    ASSERT_EQ(chdman({"createcd", "-i", (dir.path() / "bad.cue").string(), "-o", (dir.path() / "bad.chd").string()},
                     log),
              0);
    const auto good = fs::file_size(dir.path() / "good.chd");
    const auto bad = fs::file_size(dir.path() / "bad.chd");
    // Asks for a clear margin: the good CHD must be less than half the size of the damaged one, so
    // 400 bytes pass against 801 but not against 800.
    EXPECT_LT(good * 2, bad) << "with our codes " << good << " bytes, with damaged codes " << bad;
}

}  // namespace
