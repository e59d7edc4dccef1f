/*
 * Checks how the text of CHD track metadata turns into a table of spans and tracks, and how that
 * table prints as a cue sheet. A test formats entries into a FakeMetadata, build() passes its
 * lookup to chd_build_track_table, and the resulting spans, track starts and total are compared
 * with worked values. Two positions run side by side: the LBA on the disc, and chd_frame, the
 * place in the image. They part once a pregap is left out or a track is padded.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/disc/chd_cue_sheet.h"
#include "runtime/disc/chd_tracks.h"

namespace {

using PS1::CHDSpan;
using PS1::CHDTrackMode;

// Track metadata as a table of entry bytes by tag and index.
struct FakeMetadata {
    std::map<std::pair<uint32_t, uint32_t>, std::string> entries;

    // The NUL is stored as part of the entry's bytes, so the parser sees a terminated text;
    // add_bytes() leaves it out.
    void cht2(const std::string& text) { add_bytes(PS1::kChdMetaTrack2, text + '\0'); }
    void chtr(const std::string& text) { add_bytes(PS1::kChdMetaTrack, text + '\0'); }
    void add_bytes(uint32_t tag, const std::string& bytes)
    {
        // Takes the first free index under this tag, so entries are numbered from 0 in the order
        // they were added, separately for each tag.
        uint32_t index = 0;
        while (entries.count({tag, index}) != 0)
            ++index;
        entries[{tag, index}] = bytes;
    }

    PS1::ChdMetadataLookup lookup() const
    {
        // The lambda holds a pointer to this object, so the FakeMetadata must outlive the lookup.
        // Asking for an index past the last entry gives MetadataNotFound, the one sign that the
        // list has ended.
        return [this](uint32_t tag, uint32_t index, std::vector<uint8_t>* data) {
            const auto it = entries.find({tag, index});
            if (it == entries.end())
                return PS1::ChdError::MetadataNotFound;
            data->assign(it->second.begin(), it->second.end());
            return PS1::ChdError::None;
        };
    }
};

// Writes all eight fields of a CHT2 entry; the subtypes and the postgap are fixed because no test
// here varies them.
std::string cht2(int track, const char* type, int frames, int pregap, const char* pgtype)
{
    return "TRACK:" + std::to_string(track) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
           " PREGAP:" + std::to_string(pregap) + " PGTYPE:" + pgtype + " PGSUB:NONE POSTGAP:0";
}

struct Built {
    bool ok = false;
    std::vector<CHDSpan> spans;
    std::vector<PS1::CDTrack> tracks;
    uint32_t total = 0;
};

// Returns whatever the builder filled in even when it fails, so a test must assert `ok` before it
// indexes the vectors.
Built build(const FakeMetadata& m)
{
    Built b;
    b.ok = PS1::chd_build_track_table(m.lookup(), &b.spans, &b.tracks, &b.total);
    return b;
}

void expect_span(const CHDSpan& s, uint32_t start, uint32_t frames, uint64_t chd_frame, bool stored)
{
    EXPECT_EQ(s.start_lba, start);
    EXPECT_EQ(s.frames, frames);
    EXPECT_EQ(s.chd_frame, chd_frame);
    EXPECT_EQ(s.stored, stored);
}

// A PGTYPE starting with V, in either case, means the pregap's frames are in the image and already
// counted in FRAMES. Track 1 is thus one span of 1000 frames with its start at 150, and track 2
// follows at 1000, not 1150.
TEST(ChdTrackTable, StoredPregapMovesOnlyTheTrackStart)
{
    for (const char* pgtype : {"VMODE1", "vaudio"}) {
        SCOPED_TRACE(pgtype);
        FakeMetadata m;
        m.cht2(cht2(1, "MODE2_RAW", 1000, 150, pgtype));
        m.cht2(cht2(2, "AUDIO", 10, 0, "MODE1"));
        const Built b = build(m);
        ASSERT_TRUE(b.ok);
        ASSERT_EQ(b.spans.size(), 2u);
        expect_span(b.spans[0], 0, 1000, 0, true);
        expect_span(b.spans[1], 1000, 10, 1000, true);
        EXPECT_EQ(b.tracks[0].start_lba, 150u);
        EXPECT_EQ(b.tracks[0].pregap_lba, 0u);
        EXPECT_EQ(b.total, 1010u);
    }
}

TEST(ChdTrackTable, PregapNotStoredIsAZeroSpanAndTracksAlignToFourFrames)
{
    struct Case {
        int frames;
        uint64_t next_chd_frame;
    };
    // Only the place in the image is rounded up to a multiple of four. With 1001 frames, track 2
    // is read from image frame 1004 but sits at LBA 150 + 1001 = 1151 on the disc.
    for (const Case c : {Case{1000, 1000}, Case{1001, 1004}, Case{1003, 1004}}) {
        SCOPED_TRACE(c.frames);
        FakeMetadata m;
        m.cht2(cht2(1, "MODE1", c.frames, 150, "MODE1"));
        m.cht2(cht2(2, "AUDIO", 20, 0, "MODE1"));
        const Built b = build(m);
        ASSERT_TRUE(b.ok);
        ASSERT_EQ(b.spans.size(), 3u);
        expect_span(b.spans[0], 0, 150, 0, false);
        expect_span(b.spans[1], 150, uint32_t(c.frames), 0, true);
        expect_span(b.spans[2], 150 + uint32_t(c.frames), 20, c.next_chd_frame, true);
        EXPECT_EQ(b.tracks[0].start_lba, 150u);
        EXPECT_EQ(b.tracks[0].pregap_lba, 0u);
        EXPECT_EQ(b.tracks[1].start_lba, 150u + uint32_t(c.frames));
        EXPECT_TRUE(b.tracks[1].is_audio);
        EXPECT_FALSE(b.tracks[0].is_audio);
    }
}

TEST(ChdTrackTable, ShortEntriesAreReadAndStoredPregapIsCappedByTheFrames)
{
    FakeMetadata short_only;
    // The short form has no pregap fields, so a track's start and pregap positions are the same.
    short_only.chtr("TRACK:1 TYPE:MODE2_FORM1 SUBTYPE:NONE FRAMES:300");
    short_only.chtr("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:40");
    Built b = build(short_only);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.tracks.size(), 2u);
    EXPECT_EQ(b.tracks[1].start_lba, 300u);
    EXPECT_EQ(b.tracks[1].pregap_lba, 300u);
    EXPECT_EQ(b.spans[1].chd_frame, 300u);

    // A stored pregap lies within FRAMES, so 150 is cut to 100 and the track's start falls at its
    // end.
    FakeMetadata capped;
    capped.cht2(cht2(1, "MODE2_RAW", 100, 150, "VMODE2_RAW"));
    b = build(capped);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.tracks[0].start_lba, 100u);
    EXPECT_EQ(b.total, 100u);
}

// The sheet of a layout over one file of the decoded sectors: each track's mode, an INDEX 00 where
// a pregap (stored or left out) comes before its INDEX 01, positions from the file's start.
TEST(ChdTrackTable, TheLayoutSheetGivesEachTrackItsModeAndIndexes)
{
    FakeMetadata m;
    m.cht2(cht2(1, "MODE1", 1000, 150, "MODE1"));
    m.cht2(cht2(2, "MODE2_RAW", 50, 0, "MODE1"));
    m.cht2(cht2(3, "AUDIO", 750, 150, "VAUDIO"));
    m.cht2(cht2(4, "AUDIO", 75, 0, "MODE1"));
    const Built b = build(m);
    ASSERT_TRUE(b.ok);
    // Times are minutes:seconds:frames at 75 frames a second. Track 2 starts at 150 + 1000 = 1150
    // = 15 * 75 + 25, hence 00:15:25; track 3's pregap starts at 1200 and its INDEX 01 at 1350,
    // hence 00:18:00.
    EXPECT_EQ(PS1::chd_layout_cue_sheet(b.spans, b.tracks, "disc image.bin"),
              "FILE \"disc image.bin\" BINARY\n"
              "  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
              "  TRACK 02 MODE2/2352\n    INDEX 01 00:15:25\n"
              "  TRACK 03 AUDIO\n    INDEX 00 00:16:00\n    INDEX 01 00:18:00\n"
              "  TRACK 04 AUDIO\n    INDEX 01 00:26:00\n");
    // A name holding a quote would end the quoted FILE name early; it gives an empty sheet, as an
    // empty name does.
    EXPECT_EQ(PS1::chd_layout_cue_sheet(b.spans, b.tracks, "say \"disc\".bin"), "");
    EXPECT_EQ(PS1::chd_layout_cue_sheet(b.spans, b.tracks, ""), "");
}

// The hundredth entry is left out without failing the build, and its frames do not count in the
// total.
TEST(ChdTrackTable, TheListStopsAfterNinetyNineTracks)
{
    FakeMetadata m;
    for (int t = 1; t <= 100; ++t)
        m.cht2(cht2(t, "AUDIO", 4, 0, "MODE1"));
    const Built b = build(m);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.tracks.size(), 99u);
    EXPECT_EQ(b.total, 99u * 4);
}

TEST(ChdTrackTable, MalformedEntriesFail)
{
    // In the last case each count fits in an int and two tracks reach 4,000,000,000, still within
    // 32 bits; the third takes the end to 6,000,000,000.
    const std::vector<std::vector<std::string>> cases = {
        {},                                                 // no track at all
        {cht2(2, "MODE1", 10, 0, "MODE1")},                 // numbered out of order
        {cht2(1, "MODE1", 0, 0, "MODE1")},                  // no frames
        {cht2(1, "mode1", 10, 0, "MODE1")},                 // type texts are exact
        {cht2(1, "CDI", 10, 0, "MODE1")},                   // unknown type
        {"TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:10"},      // a CHT2 entry needs all eight fields
        {cht2(1, "MODE1", 2000000000, 0, "MODE1"), cht2(2, "MODE1", 2000000000, 0, "MODE1"),
         cht2(3, "MODE1", 2000000000, 0, "MODE1")},        // LBAs past 32 bits
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        FakeMetadata m;
        for (const std::string& text : cases[i])
            m.cht2(text);
        const Built b = build(m);
        EXPECT_FALSE(b.ok);
    }
}

TEST(ChdTrackTable, EmptyOrUnterminatedEntriesFail)
{
    const std::string unterminated = cht2(1, "MODE1", 10, 0, "MODE1");
    for (const uint32_t tag : {PS1::kChdMetaTrack2, PS1::kChdMetaTrack}) {
        // Twenty characters cut the text just after "TRACK:1 TYPE:MODE1 S", before its frame
        // count.
        for (const std::string& bytes : {std::string(), std::string(300, 'T'), unterminated.substr(0, 20)}) {
            SCOPED_TRACE(bytes.size());
            FakeMetadata m;
            m.add_bytes(tag, bytes);
            EXPECT_FALSE(build(m).ok);
        }
    }
    // A missing NUL is accepted when the text itself is complete.
    FakeMetadata whole;
    whole.add_bytes(PS1::kChdMetaTrack2, unterminated);
    EXPECT_TRUE(build(whole).ok);
}

}  // namespace
