/*
 * Packs generated discs into CHD images with chdman and checks that the reader gives back the
 * tracks and sectors of the source files. A test writes bin and cue files to a temporary folder,
 * turns them into an image with make_chd, and reads it through chd_open_state and read_chd_raw or
 * through ISOReader, comparing byte by byte with the source. The tests of damaged input patch or
 * cut a finished image, so each starts from one that was valid. Each test needs chdman and has its
 * SKIP_WITHOUT_CHDMAN line first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/disc/chd_cue_sheet.h"
#include "runtime/disc/chd_file.h"
#include "runtime/disc/chd_tracks.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_ecc.h"
#include "tests/disc/chd_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace chd_test;

// An ASSERT in a void helper leaves only the helper, so the calling test goes on after a mismatch.
void expect_tracks_equal(const std::vector<PS1::CDTrack>& got, const std::vector<PS1::CDTrack>& want)
{
    // Has to stop here on a difference, because the loop indexes both lists by the length of one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].number, want[i].number) << "track " << i + 1;
        EXPECT_EQ(got[i].is_audio, want[i].is_audio) << "track " << i + 1;
        EXPECT_EQ(got[i].start_lba, want[i].start_lba) << "track " << i + 1;
        EXPECT_EQ(got[i].pregap_lba, want[i].pregap_lba) << "track " << i + 1;
    }
}

// Every LBA of the image reads as the source's raw sector, and the one past the end fails.
void expect_sectors_equal(PS1::CHDState& chd, const std::vector<uint8_t>& bin)
{
    // total_frames counts the disc's own sectors: the frames that pad a track inside the image are
    // not part of it, or this product would exceed the source's size.
    ASSERT_EQ(size_t(chd.total_frames) * kSectorRawSize, bin.size());
    uint8_t sector[kSectorRawSize];
    for (uint32_t lba = 0; lba < chd.total_frames; ++lba) {
        ASSERT_TRUE(PS1::read_chd_raw(chd, lba, sector, nullptr)) << "LBA " << lba;
        ASSERT_EQ(std::memcmp(sector, bin.data() + size_t(lba) * kSectorRawSize, kSectorRawSize), 0) << "LBA " << lba;
    }
    // LBAs count from 0, so total_frames itself is the first one out of range.
    EXPECT_FALSE(PS1::read_chd_raw(chd, chd.total_frames, sector, nullptr));
}

// The name serves as the failure trace and as the stem of the disc's files and images, so it has
// to be unique and fit for a file name.
struct DiscCase {
    const char* name;
    std::vector<fixture::DiscTrack> tracks;
};

// A 601-frame track takes 604 frames inside the image, so from the second track on a sector's
// place in the image differs from its LBA. A reader that ignored the padding would pass on the
// single-track discs and fail on data_audio.
std::vector<DiscCase> disc_cases()
{
    return {
        {"data", {data_track(1001)}},
        // Odd track lengths, so that the image pads each track to four frames.
        {"data_audio", {data_track(601), audio_track(301, 150), audio_track(203, 75)}},
        {"xa", {xa_track(403)}},
    };
}

// chdman's own mix, then each CD codec alone (chdman keeps a hunk uncompressed where the codec
// does not shrink it), then no compression. The name is chdman's for the hunks of that codec.
struct CodecCase {
    const char* option;
    // Searched for as plain text in what chdman prints about the image.
    const char* listed_as;
};
constexpr CodecCase kCodecCases[] = {
    {"", "CD LZMA"}, {"cdlz", "CD LZMA"}, {"cdzl", "CD Deflate"}, {"cdfl", "CD FLAC"}, {"none", "Uncompressed"},
};

// Three discs times five codec choices make 15 images, each read from the first sector to the
// last.
TEST(ChdReader, ChdmanImagesReadLikeTheirSourceWithEveryCodec)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    for (const DiscCase& c : disc_cases()) {
        SCOPED_TRACE(c.name);
        const Disc disc = write_disc(dir.path() / c.name, c.tracks, fixture::DiscFiles::PerTrack);
        for (const CodecCase& codec : kCodecCases) {
            SCOPED_TRACE(std::string("codecs: ") + codec.option);
            const fs::path chd =
                make_chd(disc.cue, dir.path() / (std::string(c.name) + "_" + codec.option + ".chd"), codec.option);
            // FLAC never wins on data hunks, so only the disc with audio shows it.
            const bool has_audio = c.tracks.size() > 1;
            // This proves that the image really holds hunks of the codec under test; without it
            // the sector comparison could pass on an image that never used it. The track count
            // stands in for audio because data_audio is the one disc here with more than one
            // track, so a disc with several data tracks would need another test.
            if (std::string(codec.option) != "cdfl" || has_audio) {
                const std::string info = chdman_info(chd);
                EXPECT_NE(info.find(codec.listed_as), std::string::npos) << info;
            }
            PS1::CHDState state;
            std::vector<PS1::CDTrack> tracks;
            ASSERT_TRUE(PS1::chd_open_state(chd.string(), &state, &tracks));
            expect_tracks_equal(tracks, disc.tracks);
            // Runs on the state that chd_open_state has just filled, and reads the sectors in
            // rising order, so each hunk is entered at its first frame.
            expect_sectors_equal(state, disc.bin);
        }
    }
}

// The same sector count and tracks, and every sector the same raw, as user data and in its
// sub-channel Q record; the CHD reads nothing past its end.
void expect_reads_alike(PS1::ISOReader& from_chd, PS1::ISOReader& from_cue)
{
    ASSERT_EQ(from_chd.GetSectorCount(), from_cue.GetSectorCount());
    ASSERT_EQ(from_chd.TrackCount(), from_cue.TrackCount());
    // Goes one past the last track on purpose: for a number that no track has, both readers must
    // give the same answer too.
    for (int n = 1; n <= int(from_cue.TrackCount()) + 1; ++n) {
        EXPECT_EQ(from_chd.TrackStartLBA(n), from_cue.TrackStartLBA(n)) << n;
        EXPECT_EQ(from_chd.TrackPregapLBA(n), from_cue.TrackPregapLBA(n)) << n;
        EXPECT_EQ(from_chd.TrackIsAudio(n), from_cue.TrackIsAudio(n)) << n;
    }
    // Both buffers have room for a raw sector, the largest of the three kinds of read that share
    // them.
    uint8_t a[kSectorRawSize], b[kSectorRawSize];
    for (uint32_t lba = 0; lba < from_cue.GetSectorCount(); ++lba) {
        ASSERT_TRUE(from_chd.ReadRawSector(lba, a) && from_cue.ReadRawSector(lba, b)) << lba;
        ASSERT_EQ(std::memcmp(a, b, kSectorRawSize), 0) << lba;
        // The tail of each buffer still holds the raw sector read before, so only the user data
        // length is compared.
        ASSERT_TRUE(from_chd.ReadSector(lba, a) && from_cue.ReadSector(lba, b)) << lba;
        ASSERT_EQ(std::memcmp(a, b, kSectorUserDataSize), 0) << lba;
        bool valid_a = false, valid_b = false;
        ASSERT_TRUE(from_chd.ReadSubChannelQ(lba, a, &valid_a) && from_cue.ReadSubChannelQ(lba, b, &valid_b));
        ASSERT_EQ(std::memcmp(a, b, PS1::kSubChannelQSize), 0) << lba;
    }
    EXPECT_FALSE(from_chd.ReadRawSector(from_cue.GetSectorCount(), a));
}

// The cue sheet opened directly is the reference here, so this covers the ISOReader layer above
// the raw reads: user data, track queries and sub-channel Q.
TEST(ChdReader, DiscReaderServesAChdLikeItsCueSheet)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    // One track of each sort the layout code has to tell apart: XA data, audio with a pregap
    // stored in its file, and audio that starts with no pregap.
    const Disc disc = write_disc(dir.path() / "mixed", {xa_track(40), audio_track(30, 150), audio_track(9, 0)},
                                 fixture::DiscFiles::PerTrack);
    const fs::path chd = make_chd(disc.cue, dir.path() / "mixed.chd");
    PS1::ISOReader from_cue, from_chd;
    ASSERT_TRUE(from_cue.Open(disc.cue.string()));
    ASSERT_TRUE(from_chd.Open(chd.string()));
    EXPECT_EQ(from_chd.GetBinPath(), chd.string());
    expect_reads_alike(from_chd, from_cue);
    uint8_t a[kSectorRawSize];
    // After Close the counts must drop to zero and a read must fail, even though sectors of this
    // image were served a moment ago.
    from_chd.Close();
    EXPECT_EQ(from_chd.GetSectorCount(), 0u);
    EXPECT_EQ(from_chd.TrackCount(), 0u);
    EXPECT_FALSE(from_chd.ReadSector(0, a));
}

// Mode 1 sectors, whose error codes cover the header as stored: chdman strips them and the reader
// must write them back the Mode 1 way, and serve user data from byte 16.
TEST(ChdReader, Mode1TrackRegeneratesItsCodesAndServesDataFromSixteen)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    constexpr uint32_t kSectors = 100;
    std::vector<uint8_t> bin(size_t(kSectors) * kSectorRawSize, 0);
    for (uint32_t lba = 0; lba < kSectors; ++lba) {
        uint8_t* s = bin.data() + size_t(lba) * kSectorRawSize;
        // The order matters: the error codes cover the header and the user data, so
        // sector_finish_mode1 comes after both are in place.
        sector_write_sync_header(s, lba, kSectorMode1);
        const fixture::UserSector data = data_sector(lba);
        std::copy(data.data.begin(), data.data.end(), s + kSectorMode1DataOffset);
        sector_finish_mode1(s);
    }
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(dir.path() / "m1.bin", bin.data(), bin.size(), &error)) << error;
    // MODE1/2352 declares raw sectors, so the sync, header and codes written above are part of the
    // track data.
    const fs::path cue = dir.write("m1.cue", "FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    const fs::path chd = make_chd(cue, dir.path() / "m1.chd");

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(chd.string()));
    // 100 is a multiple of four, so the track needs no padding in the image.
    ASSERT_EQ(reader.GetSectorCount(), kSectors);
    uint8_t sector[kSectorRawSize];
    for (uint32_t lba = 0; lba < kSectors; ++lba) {
        const uint8_t* want = bin.data() + size_t(lba) * kSectorRawSize;
        ASSERT_TRUE(reader.ReadRawSector(lba, sector)) << lba;
        ASSERT_EQ(std::memcmp(sector, want, kSectorRawSize), 0) << lba;
        // ReadSector must skip the 12 sync bytes and the 4 header bytes. A Mode 2 sector has a
        // subheader as well, so its data would start at 24.
        ASSERT_TRUE(reader.ReadSector(lba, sector)) << lba;
        ASSERT_EQ(std::memcmp(sector, want + kSectorMode1DataOffset, kSectorUserDataSize), 0) << lba;
    }
}

// The image stores 40 + 30 = 70 sectors but the disc has 220, so the reader must both make up the
// 150 missing ones and move the audio after them.
TEST(ChdReader, PregapLeftOutOfTheImageReadsAsZeros)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    const Disc disc =
        write_disc(dir.path() / "gap", {data_track(40), audio_track(30, 0)}, fixture::DiscFiles::PerTrack);
    // The same two files with a PREGAP line: 150 frames of silence that no file holds.
    const std::string cue = "FILE \"gap_01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "FILE \"gap_02.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                            "    INDEX 01 00:00:00\n";
    const fs::path chd = make_chd(dir.write("gap.cue", cue), dir.path() / "gap.chd");
    PS1::CHDState state;
    std::vector<PS1::CDTrack> tracks;
    ASSERT_TRUE(PS1::chd_open_state(chd.string(), &state, &tracks));
    // Track 2 has its pregap at 40, right behind the 40 data sectors, and its start at 40 + 150 =
    // 190. The disc then ends at 190 + 30 = 220.
    expect_tracks_equal(tracks, {{1, false, 0, 0}, {2, true, 190, 40}});
    ASSERT_EQ(state.total_frames, 220u);

    uint8_t sector[kSectorRawSize];
    // Starts as a mode this disc does not have, so the check below fails if the reader leaves it
    // unset.
    PS1::CHDTrackMode mode = PS1::CHDTrackMode::Mode1;
    for (uint32_t lba = 0; lba < state.total_frames; ++lba) {
        ASSERT_TRUE(PS1::read_chd_raw(state, lba, sector, &mode)) << lba;
        // The source has no bytes for the pregap, so later LBAs step back by 150: LBA 39 is source
        // sector 39, 40 to 189 have none, and 190 is source sector 40, the first of the audio.
        const uint8_t* want = lba < 40    ? disc.bin.data() + size_t(lba) * kSectorRawSize
                              : lba < 190 ? nullptr
                                          : disc.bin.data() + size_t(lba - 150) * kSectorRawSize;
        if (want == nullptr) {
            ASSERT_TRUE(std::all_of(sector, sector + kSectorRawSize, [](uint8_t b) { return b == 0; })) << lba;
        } else {
            ASSERT_EQ(std::memcmp(sector, want, kSectorRawSize), 0) << lba;
        }
        // Sectors of the pregap report the mode of the track they lead into, so LBA 40 is already
        // audio.
        ASSERT_EQ(mode, lba < 40 ? PS1::CHDTrackMode::Mode2Raw : PS1::CHDTrackMode::Audio) << lba;
    }
}

// A CHD's decoded sectors written out as one raw image and read through the sheet of the CHD's
// layout beside it read as the CHD does: pregaps the CHD stores and those it leaves out alike.
TEST(ChdReader, ItsDecodedSectorsThroughItsLayoutSheetReadLikeIt)
{
    // A round trip: image to decoded sectors and sheet, then back through the cue reader. It fails
    // if the sheet puts a track or pregap anywhere but where the image's own layout has it.
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    const Disc stored = write_disc(dir.path() / "mixed", {xa_track(40), audio_track(30, 150), audio_track(9, 0)},
                                   fixture::DiscFiles::PerTrack);
    // Called for the two bin files it leaves in the folder; the sheet used with them is the one
    // written next.
    write_disc(dir.path() / "gap", {data_track(40), audio_track(30, 0)}, fixture::DiscFiles::PerTrack);
    const fs::path left_out =
        dir.write("gap.cue", "FILE \"gap_01.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "FILE \"gap_02.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                             "    INDEX 01 00:00:00\n");
    for (const fs::path& cue : {stored.cue, left_out}) {
        SCOPED_TRACE(cue.filename().string());
        const fs::path chd = make_chd(cue, dir.path() / (cue.stem().string() + ".chd"));
        PS1::ISOReader from_chd;
        ASSERT_TRUE(from_chd.Open(chd.string()));
        // Sized by the reader's sector count, so a pregap that the image leaves out ends up in the
        // file as real sectors of zeros.
        std::vector<uint8_t> decoded(size_t(from_chd.GetSectorCount()) * kSectorRawSize);
        for (uint32_t lba = 0; lba < from_chd.GetSectorCount(); ++lba)
            ASSERT_TRUE(from_chd.ReadRawSector(lba, decoded.data() + size_t(lba) * kSectorRawSize)) << lba;
        std::string error;
        ASSERT_TRUE(platform::write_file_atomic(dir.path() / "decoded.bin", decoded.data(), decoded.size(), &error))
            << error;
        // The sheet names the image by bare file name, so both have to be written to the same
        // folder. The second round replaces both files of the first.
        const std::string sheet = PS1::chd_cue_sheet_text(chd.string(), "decoded.bin");
        ASSERT_FALSE(sheet.empty());
        PS1::ISOReader from_sheet;
        ASSERT_TRUE(from_sheet.Open(dir.write("decoded.cue", sheet).string())) << sheet;
        expect_reads_alike(from_chd, from_sheet);
    }
    // A file that is not a CHD gives an empty text, which is how a caller tells failure.
    EXPECT_EQ(PS1::chd_cue_sheet_text((dir.path() / "gap_01.bin").string(), "decoded.bin"), "");
}

// The file position of a hunk's stored bytes, from the image's own map.
uint64_t hunk_position(const fs::path& chd, uint32_t hunk)
{
    // A local object, gone by the time the caller rewrites the image on disk.
    PS1::ChdFile file;
    EXPECT_EQ(file.open(chd.string()), PS1::ChdError::None);
    const PS1::ChdMapEntry* e = file.map_entry(hunk);
    EXPECT_TRUE(e != nullptr && e->length > 0);
    // The middle of the stored bytes, so the change falls inside this hunk and not in a neighbour:
    // offset 1000 and length 500 give 1250. The null case is handled because a failed EXPECT does
    // not stop the function.
    return e == nullptr ? 0 : e->offset + e->length / 2;
}

// Overwrites bytes in place by rewriting the whole file, so its length and the offsets in its map
// stay as they were.
void patch_file(const fs::path& path, uint64_t at, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> all = disc_test::read_bytes(path);
    // Must stop the helper, since the copy below would otherwise run past the end of the buffer.
    ASSERT_LE(at + bytes.size(), all.size());
    std::copy(bytes.begin(), bytes.end(), all.begin() + std::ptrdiff_t(at));
    std::string error;
    ASSERT_TRUE(platform::write_file_atomic(path, all.data(), all.size(), &error)) << error;
}

// Damages one stored byte of one hunk and expects failure for exactly the sectors of that hunk,
// with the sectors around it still correct.
TEST(ChdReader, CorruptHunkFailsOnlyItsOwnReadsEveryTime)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    // Long enough for a map of several kinds: chdman 0.251 writes a map that nothing (chdman
    // included) can read when every hunk has the same kind.
    const Disc disc = write_disc(dir.path() / "d", {data_track(200)}, fixture::DiscFiles::Single);
    // Uncompressed images carry no hunk CRC, so only compressed ones can tell.
    for (const char* codecs : {"cdlz", "cdzl"}) {
        SCOPED_TRACE(codecs);
        const fs::path chd = make_chd(disc.cue, dir.path() / (std::string(codecs) + ".chd"), codecs);
        // With chdman's hunks of 8 frames this covers LBAs 16 to 23, so there are good hunks both
        // before and after it.
        const uint32_t kBadHunk = 2;
        const uint64_t at = hunk_position(chd, kBadHunk);
        const std::vector<uint8_t> bytes = disc_test::read_bytes(chd);
        // XOR with a non-zero value changes the byte whatever it held; writing a fixed value might
        // match what is there.
        patch_file(chd, at, {uint8_t(bytes[at] ^ 0x5A)});

        PS1::CHDState state;
        std::vector<PS1::CDTrack> tracks;
        ASSERT_TRUE(PS1::chd_open_state(chd.string(), &state, &tracks));
        uint8_t sector[kSectorRawSize];
        // The second pass comes back to the bad hunk after others have been read. It would catch a
        // failed decode that was kept and then served as good.
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t lba = 0; lba < state.total_frames; ++lba) {
                // Whole-number division gives the hunk of an LBA: 15 / 8 = 1, 16 / 8 = 2, 23 / 8 =
                // 2, 24 / 8 = 3.
                const bool in_bad = lba / state.frames_per_hunk == kBadHunk;
                ASSERT_EQ(PS1::read_chd_raw(state, lba, sector, nullptr), !in_bad) << "LBA " << lba;
                // The bytes matter as well as the result: the first good sector after the bad hunk
                // must not show what the failed decode left behind.
                if (!in_bad) {
                    ASSERT_EQ(std::memcmp(sector, disc.bin.data() + size_t(lba) * kSectorRawSize, kSectorRawSize), 0);
                }
            }
    }
}

// Header fields of a version 5 image.
constexpr size_t kVersionField = 12;
// Holds a four-character tag, so a case overwrites it with the four bytes of another tag.
constexpr size_t kCodecField = 16;
constexpr size_t kHunkBytesField = 56;
constexpr size_t kUnitBytesField = 60;
// A digest that is not all zeros names a parent image, so setting one byte of it is enough to ask
// for one.
constexpr size_t kParentDigestField = 104;

// The header stores its numbers with the high byte first: be32(4) is 0, 0, 0, 4.
std::vector<uint8_t> be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

TEST(ChdReader, BadHeadersFailOpen)
{
    SKIP_WITHOUT_CHDMAN();
    corvane_test::TempFolder dir;
    const Disc disc = write_disc(dir.path() / "d", {data_track(40)}, fixture::DiscFiles::Single);
    const fs::path good = make_chd(disc.cue, dir.path() / "good.chd");
    // The base of the one case in which the file itself must still open after the patch.
    const fs::path plain = make_chd(disc.cue, dir.path() / "plain.chd", "none");
    struct Case {
        const char* name;
        fs::path base;
        // The offset in the file at which the bytes of the case replace what is there.
        size_t at;
        std::vector<uint8_t> bytes;
        PS1::ChdError file_error;  // what the image file itself answers
    };
    // The first four cases must fail in ChdFile with their own error. The last gets past ChdFile
    // and must be turned down by chd_open_state, which needs whole CD frames.
    const Case cases[] = {
        {"not a CHD", good, 0, {'X'}, PS1::ChdError::InvalidFile},
        {"version 4", good, kVersionField, be32(4), PS1::ChdError::UnsupportedVersion},
        {"a parent", good, kParentDigestField, {1}, PS1::ChdError::RequiresParent},
        {"an unknown codec", good, kCodecField, be32(PS1::chd_tag('z', 'l', 'i', 'b')),
         PS1::ChdError::UnsupportedCodec},
        // Hunks of 8 frames and 16 bytes: a valid file whose hunks are not whole CD frames.
        {"hunk not whole frames", plain, kHunkBytesField, be32(8 * 2448 + 16), PS1::ChdError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bad = dir.path() / "bad.chd";
        // A fresh copy for each case, so that patches do not add up.
        fs::copy_file(c.base, bad, fs::copy_options::overwrite_existing);
        patch_file(bad, c.at, c.bytes);
        // The hunk size must stay a whole number of units for the file to open: 8 * 2448 + 16 =
        // 19,600 is not a multiple of 2,448 but is 1,225 units of 16.
        if (c.file_error == PS1::ChdError::None)
            patch_file(bad, kUnitBytesField, be32(16));
        PS1::ChdFile file;
        // The streamed message is evaluated only when the check fails, so the second open happens
        // only then.
        EXPECT_EQ(file.open(bad.string()), c.file_error) << PS1::chd_error_name(file.open(bad.string()));
        PS1::CHDState state;
        std::vector<PS1::CDTrack> tracks;
        EXPECT_FALSE(PS1::chd_open_state(bad.string(), &state, &tracks));
        EXPECT_TRUE(tracks.empty());
        // A failed open must leave nothing behind: no tracks in the list and no open file in the
        // state.
        EXPECT_FALSE(state.handle.is_open());
    }
    // A truncated image and a missing one.
    const std::vector<uint8_t> bytes = disc_test::read_bytes(good);
    std::string error;
    // 100 bytes end inside the header, before the parent digest at 104, so the open has to notice
    // a short read.
    ASSERT_TRUE(platform::write_file_atomic(dir.path() / "cut.chd", bytes.data(), 100, &error));
    PS1::ChdFile file;
    EXPECT_EQ(file.open((dir.path() / "cut.chd").string()), PS1::ChdError::InvalidFile);
    // A missing file has its own error, apart from a file that exists but is no usable image.
    EXPECT_EQ(file.open((dir.path() / "missing.chd").string()), PS1::ChdError::FileNotFound);
}

}  // namespace
