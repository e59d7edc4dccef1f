/*
 * Checks what identify_disc reports for one small built disc in several forms: a cue sheet with
 * its bin, the bin alone, a CHD, and copies cut short or holding no disc at all. Temporary images
 * are written first, and the bytes and tracks that the disc writer returns supply the expected
 * sector counts, CRC and table-of-contents fingerprint. The cue's result then serves as the
 * reference for the other forms, and its fingerprint feeds the netplay expectations. Tests that
 * need a CHD begin with the chdman check, while the one on unreadable images runs without it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/disc/crc32.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"
#include "tests/disc/chd_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/iso9660_writer.h"

namespace {

namespace fs = std::filesystem;
using CorvaneV4::DiscIdentity;
using CorvaneV4::NetplayDiscExpect;

// A disc whose SYSTEM.CNF boots SLES_123.45, with two CD-DA tracks after its data track.
std::vector<fixture::DiscTrack> game_disc()
{
    fixture::IsoBuilder iso("MOTH_CROWN");
    std::string error;
    EXPECT_TRUE(iso.add_file("SLES_123.45", std::vector<uint8_t>(5000, 0x42), &error)) << error;
    EXPECT_TRUE(iso.add_system_cnf("SLES_123.45", &error)) << error;
    std::vector<fixture::DiscTrack> tracks(1);
    EXPECT_TRUE(iso.build(&tracks[0].data, &error)) << error;
    tracks.push_back(chd_test::audio_track(77, 150));
    tracks.push_back(chd_test::audio_track(40, 75));
    return tracks;
}

// Passes the expected serial in lower case, so the serial_match checks also hold the comparison to
// ignoring case. With no expectations given, only the disc's own identity is examined.
DiscIdentity identify(const fs::path& p, const NetplayDiscExpect* expect = nullptr)
{
    return CorvaneV4::identify_disc(p, "sles-12345", 0, false, true, expect);
}

TEST(IdentifyDisc, BinCueAndChdOfOneDiscShareTheirIdentity)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    const chd_test::Disc disc = chd_test::write_disc(dir.path() / "game", game_disc(), fixture::DiscFiles::Single);
    const fs::path chd = chd_test::make_chd(disc.cue, dir.path() / "game.chd");

    const DiscIdentity cue = identify(disc.cue);
    EXPECT_TRUE(cue.mounts_cue);
    EXPECT_TRUE(cue.toc_ok);
    EXPECT_EQ(cue.tracks, 3);
    // With every track in a single bin, its size in 2352-byte sectors is also the LBA just past
    // the last track.
    EXPECT_EQ(cue.leadout_lba, uint32_t(disc.bin.size() / kSectorRawSize));
    // The fingerprint is recomputed from the written tracks and the reported lead-out. The
    // lead-out has to be checked against the file size first, or a wrong one would enter both
    // sides and go unnoticed.
    EXPECT_EQ(cue.toc_fp, CorvaneV4::disc_toc_fingerprint(CorvaneV4::disc_toc_text(disc.tracks, cue.leadout_lba)));
    EXPECT_TRUE(cue.iso9660);
    EXPECT_EQ(cue.volume_label, "MOTH_CROWN");
    // The boot file SLES_123.45 is reported as SLES-12345: the underscore becomes a dash and the
    // dot is dropped.
    EXPECT_EQ(cue.boot_serial, "SLES-12345");
    EXPECT_EQ(cue.region, "PAL");
    EXPECT_TRUE(cue.serial_match);
    EXPECT_TRUE(cue.crc_computed);
    // The CRC covers the whole bin, audio tracks included, not just the data track.
    EXPECT_EQ(cue.crc32, crc32_compute(disc.bin.data(), disc.bin.size()));
    EXPECT_TRUE(cue.message.empty()) << cue.message;

    // The .bin chosen alone is mounted through its cue sheet.
    const DiscIdentity bin = identify(dir.path() / "game.bin");
    EXPECT_TRUE(bin.owning_cue_used);
    const DiscIdentity compressed = identify(chd);
    EXPECT_FALSE(compressed.mounts_cue);
    // The CHD must give the same CRC as the bin, so the sum is taken over the decoded sectors and
    // not over the compressed file's own bytes.
    for (const DiscIdentity* other : {&bin, &compressed}) {
        EXPECT_TRUE(other->image_opened && other->toc_ok && other->iso9660);
        EXPECT_EQ(other->tracks, cue.tracks);
        EXPECT_EQ(other->leadout_lba, cue.leadout_lba);
        EXPECT_EQ(other->toc_fp, cue.toc_fp);
        EXPECT_EQ(other->volume_label, cue.volume_label);
        EXPECT_EQ(other->boot_serial, cue.boot_serial);
        EXPECT_EQ(other->region, cue.region);
        EXPECT_TRUE(other->serial_match);
        EXPECT_EQ(other->crc32, cue.crc32);
        EXPECT_TRUE(other->message.empty()) << other->message;
    }
}

TEST(IdentifyDisc, ChdImagesAreJudgedForNetplayLikeTheOthers)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    const chd_test::Disc disc = chd_test::write_disc(dir.path() / "game", game_disc(), fixture::DiscFiles::Single);
    const fs::path chd = chd_test::make_chd(disc.cue, dir.path() / "game.chd");
    // The bare data file elsewhere, without its cue sheet: one track only.
    fs::create_directories(dir.path() / "bare");
    fs::copy_file(dir.path() / "game.bin", dir.path() / "bare" / "game.bin");

    NetplayDiscExpect expect;
    expect.require_cue = true;
    expect.required_tracks = 3;
    expect.check_leadout = true;
    expect.required_leadout_lba = uint32_t(disc.bin.size() / kSectorRawSize);
    // Taken from the cue's identity, so the unchanged expectation fits this disc and each later
    // case alters one value or the image.
    expect.required_disc_fp = identify(disc.cue).toc_fp;

    struct Case {
        const char* name;
        fs::path image;
        // Edits the case's own copy of the expectation. A plain function pointer is enough because
        // none of the lambdas captures anything.
        void (*change)(NetplayDiscExpect&);
        // Empty means netplay is accepted, a text means it is refused with exactly that message,
        // and null means it is refused with a lead-out message checked by its beginning only.
        const char* message;
    };
    // The bare bin also has one track where three are required, yet the message asked for is the
    // one about the cue, so that rule must be reported ahead of the track count.
    const Case cases[] = {
        {"the cue", disc.cue, [](NetplayDiscExpect&) {}, ""},
        {"the CHD: every track in one file meets the full cue", chd, [](NetplayDiscExpect&) {}, ""},
        {"a bare bin", dir.path() / "bare" / "game.bin", [](NetplayDiscExpect&) {},
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"a CHD with too few tracks", chd, [](NetplayDiscExpect& e) { e.required_tracks = 4; },
         "Disc has 3 track(s); netplay requires 4 (use the supported multi-track .cue dump)."},
        {"a CHD of another lead-out", chd, [](NetplayDiscExpect& e) { e.required_leadout_lba += 1; },
         nullptr},
        {"a CHD of another dump", chd, [](NetplayDiscExpect& e) { e.required_disc_fp[0] ^= 1; },
         "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's change from reaching the next.
        NetplayDiscExpect e = expect;
        c.change(e);
        const DiscIdentity id = identify(c.image, &e);
        // Null has to be handled first, since the other branch builds a std::string from the
        // message, which is undefined for a null pointer.
        if (c.message == nullptr) {
            EXPECT_FALSE(id.netplay_ok);
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // for a message with this prefix and npos for any other.
            EXPECT_EQ(id.netplay_message.rfind("Disc lead-out LBA ", 0), 0u) << id.netplay_message;
        } else {
            EXPECT_EQ(id.netplay_ok, std::string(c.message).empty());
            EXPECT_EQ(id.netplay_message, c.message);
        }
    }
}

TEST(IdentifyDisc, UnreadableAndForeignImages)
{
    corvane_test::TempFolder dir;
    // A missing image: nothing opens, and no netplay without a table of contents.
    const DiscIdentity missing = CorvaneV4::identify_disc(dir.path() / "none.bin", "", 0, false, false, nullptr);
    EXPECT_FALSE(missing.image_opened);
    EXPECT_FALSE(missing.toc_ok);
    EXPECT_FALSE(missing.netplay_ok);
    EXPECT_EQ(missing.message, "Could not open the disc image or its CUE-referenced BIN file.");
    // A CHD that is not one: the message of the CHD path, and no netplay either.
    const DiscIdentity bad_chd =
        CorvaneV4::identify_disc(dir.write("x.chd", std::string(4096, 'x')), "SCUS-94163", 0, false, false, nullptr);
    EXPECT_FALSE(bad_chd.image_opened);
    EXPECT_FALSE(bad_chd.netplay_ok);
    EXPECT_TRUE(bad_chd.image_damaged);
    EXPECT_EQ(bad_chd.message, "The file does not decode as a CHD disc image: it is damaged, cut short or not a CHD.");
    const DiscIdentity no_chd = CorvaneV4::identify_disc(dir.path() / "none.chd", "", 0, false, false, nullptr);
    // A missing CHD is not called damaged, unlike the file of 4096 'x' bytes above, which exists
    // but does not decode.
    EXPECT_FALSE(no_chd.image_damaged);
    EXPECT_EQ(no_chd.message, "Could not open or decode the CHD disc image.");
    // A raw image without a file system: the region still follows the expected serial.
    const DiscIdentity blank =
        CorvaneV4::identify_disc(dir.write("blank.bin", std::string(2352 * 20, '\0')), "SCUS-94163", 0, false, false,
                                 nullptr);
    // Twenty zeroed raw sectors reach past LBA 16, where the volume descriptor would lie, so the
    // image opens and the search for CD001 fails on content, not on length.
    EXPECT_TRUE(blank.image_opened);
    EXPECT_FALSE(blank.iso9660);
    EXPECT_EQ(blank.region, "NTSC-U");
    EXPECT_EQ(blank.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
}

// An image cut short is measured against its own volume: cut after the boot file it is still
// usable and says both lengths; cut before SYSTEM.CNF or the boot file it names ends, or a CHD cut
// short, it is damaged.
TEST(IdentifyDisc, ImagesCutShortAreMeasuredAgainstTheirVolume)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    // Files lie in name order: SYSTEM.CNF, the boot file, then data up to the volume's end.
    fixture::IsoBuilder iso("MOTH_CROWN");
    std::string error;
    ASSERT_TRUE(iso.add_system_cnf("ZZ_GAME.EXE", &error)) << error;
    ASSERT_TRUE(iso.add_file("ZZ_GAME.EXE", std::vector<uint8_t>(5000, 0x42), &error)) << error;
    // Forty sectors after the boot file leave room to cut the image beyond that file but still
    // inside the volume.
    ASSERT_TRUE(iso.add_file("ZZ_HDATA.BIN", std::vector<uint8_t>(40 * kSectorUserDataSize, 0x17), &error)) << error;
    std::vector<fixture::DiscTrack> tracks(1);
    ASSERT_TRUE(iso.build(&tracks[0].data, &error)) << error;
    tracks.push_back(chd_test::audio_track(30, 150));
    const chd_test::Disc disc = chd_test::write_disc(dir.path() / "game", tracks, fixture::DiscFiles::Single);
    const fs::path chd = chd_test::make_chd(disc.cue, dir.path() / "game.chd");

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc.cue.string()));
    // Gives the first sector after the file, rounding its size up: 5000 bytes take (5000 + 2047) /
    // 2048 = 3 sectors. EXPECT is used because a failing ASSERT returns without a value, which a
    // lambda returning one cannot do.
    const auto end_of = [&reader](const char* name) {
        PS1::ISOFileEntry file;
        EXPECT_TRUE(reader.FindFile(name, file)) << name;
        return file.lba + (file.size + kSectorUserDataSize - 1) / kSectorUserDataSize;
    };
    const uint32_t cnf_end = end_of("SYSTEM.CNF");
    const uint32_t boot_end = end_of("ZZ_GAME.EXE");
    const uint32_t volume = reader.GetVolumeSectorCount();
    // The volume spans the data track alone, so the audio sectors behind it do not count towards
    // its length.
    ASSERT_EQ(volume, uint32_t(tracks[0].data.size()));
    // Guarantees that an image of boot_end - 1 sectors still holds all of SYSTEM.CNF, so the boot
    // file is the one reported as cut.
    ASSERT_LT(cnf_end, boot_end - 1);
    // Keeps the cut at boot_end + 5 short of the volume's end; otherwise no message would be due.
    ASSERT_LT(boot_end + 10, volume);
    reader.Close();

    // A raw image of `sectors` whole sectors and part of the next one.
    const auto cut = [&](const char* name, uint32_t sectors) {
        // The extra 1000 bytes are less than a 2352-byte sector, so the reported count must round
        // down to `sectors`. The bin must be long enough for the whole range, as the iterators are
        // not checked.
        const std::vector<uint8_t> bytes(disc.bin.begin(), disc.bin.begin() + sectors * kSectorRawSize + 1000);
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    };
    const auto before = [](uint32_t sectors, const char* file, uint32_t end) {
        return "The disc image ends after " + std::to_string(sectors) + " sectors, but the game starts from " + file +
               ", which ends at sector " + std::to_string(end) + ": the image is cut short before it.";
    };
    const std::string chd_bytes = corvane_test::TempFolder::read(chd);
    const struct {
        const char* name;
        fs::path image;
        // Zero marks an image that does not open, for which the sector counts are not compared.
        uint32_t image_sectors;
        bool damaged;
        std::string message;
    } cases[] = {
        {"whole", disc.cue, uint32_t(disc.bin.size() / kSectorRawSize), false, ""},
        {"cut after the boot file", cut("after.img", boot_end + 5), boot_end + 5, false,
         "The disc image ends after " + std::to_string(boot_end + 5) + " sectors, but its ISO9660 volume spans " +
             std::to_string(volume) + " sectors: the image is cut short."},
        {"cut inside the boot file", cut("inside.img", boot_end - 1), boot_end - 1, true,
         before(boot_end - 1, "ZZ_GAME.EXE", boot_end)},
        {"cut inside SYSTEM.CNF", cut("cnf.img", cnf_end - 1), cnf_end - 1, true,
         before(cnf_end - 1, "SYSTEM.CNF", cnf_end)},
        {"a CHD cut in half", dir.write("half.chd", chd_bytes.substr(0, chd_bytes.size() / 2)), 0, true,
         "The file does not decode as a CHD disc image: it is damaged, cut short or not a CHD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscIdentity id = CorvaneV4::identify_disc(c.image, "", 0, false, false, nullptr);
        // Damage and message are separate: the image cut after the boot file has a message but is
        // not damaged.
        EXPECT_EQ(id.image_damaged, c.damaged);
        EXPECT_EQ(id.message, c.message);
        if (c.image_sectors != 0) {
            EXPECT_TRUE(id.image_opened && id.iso9660);
            EXPECT_EQ(id.image_sectors, c.image_sectors);
            // The volume's length comes from the file system and stays the full one however short
            // the image is.
            EXPECT_EQ(id.volume_sectors, volume);
        }
    }
}

}  // namespace
