/*
 * Track metadata text becomes two views of the disc, and sectors are then read through them.
 * chd_open_state opens the image, sizes the hunk buffer and has chd_build_track_table fill the
 * spans, which lead from LBAs to CHD frames, and the track list, which holds disc positions.
 * read_chd_raw finds the span of an LBA, loads the hunk holding its frame and copies one raw
 * sector out. It divides by frames_per_hunk, so a successful chd_open_state must come first.
 * hunk_buffer and cached_hunk describe each other and must change together.
 */
#include "runtime/disc/chd_tracks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/disc/chd_codecs.h"
#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

// Track metadata is text of at most this many bytes (the terminating NUL included).
constexpr size_t kTrackTextSize = 255;
// The number of conversions sscanf must report for a whole entry; a lower count means a field was
// missing or unreadable.
constexpr int kTrack2Fields = 8;
constexpr int kTrackFields = 4;
// Tracks begin on a multiple of this many CHD frames.
constexpr uint64_t kChdTrackFrameAlign = 4;
// A pregap type beginning with this letter says the pregap is stored in the track's frames.
constexpr char kStoredPregapType = 'V';

struct ModeName {
    const char* text;
    CHDTrackMode mode;
};
constexpr ModeName kModeNames[] = {
    {"MODE1", CHDTrackMode::Mode1},           {"MODE1_RAW", CHDTrackMode::Mode1Raw},
    {"MODE2", CHDTrackMode::Mode2},           {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2}, {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw},    {"AUDIO", CHDTrackMode::Audio},
};

bool mode_from_text(const char* text, CHDTrackMode* mode)
{
    for (const ModeName& m : kModeNames)
        if (std::strcmp(m.text, text) == 0) {
            *mode = m.mode;
            return true;
        }
    return false;
}

// Each text field holds 63 characters and a NUL, matching the %63s conversions that fill it; the
// two sizes must change together.
struct TrackEntry {
    int number = 0;
    char type[64] = {};
    char subtype[64] = {};
    int frames = 0;
    int pregap = 0;
    char pregap_type[64] = {};
    char pregap_sub[64] = {};
    int postgap = 0;
};

// The text of a metadata entry, cut to the reader's buffer and terminated. An entry may be empty,
// and then has no bytes to copy from.
void entry_text(const std::vector<uint8_t>& data, char (&text)[kTrackTextSize])
{
    const size_t n = data.size() < kTrackTextSize - 1 ? data.size() : kTrackTextSize - 1;
    std::copy_n(data.begin(), n, text);
    text[n] = '\0';
}

// Reads entry `index`: 1 read, 0 no entry (the list ends), -1 malformed or unreadable.
int read_track_entry(const ChdMetadataLookup& metadata, uint32_t index, TrackEntry* t)
{
    std::vector<uint8_t> data;
    char text[kTrackTextSize];
    // CHTR is tried only when CHT2 has nothing at this index. A CHT2 entry that exists but does
    // not parse gives -1 and no fallback.
    ChdError error = metadata(kChdMetaTrack2, index, &data);
    if (error == ChdError::None) {
        entry_text(data, text);
        return std::sscanf(text,
                           "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                           &t->number, t->type, t->subtype, &t->frames, &t->pregap, t->pregap_type, t->pregap_sub,
                           &t->postgap) == kTrack2Fields
                   ? 1
                   : -1;
    }
    if (error != ChdError::MetadataNotFound)
        return -1;
    error = metadata(kChdMetaTrack, index, &data);
    if (error == ChdError::MetadataNotFound)
        return 0;
    if (error != ChdError::None)
        return -1;
    entry_text(data, text);
    t->pregap = 0;
    return std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t->number, t->type, t->subtype,
                       &t->frames) == kTrackFields
               ? 1
               : -1;
}

}  // namespace

size_t chd_user_data_offset(CHDTrackMode mode)
{
    return mode == CHDTrackMode::Mode1 || mode == CHDTrackMode::Mode1Raw ? kSectorMode1DataOffset
                                                                         : kSectorMode2DataOffset;
}

// lba counts disc positions, including pregaps the image leaves out, while chd_frame counts stored
// frames plus padding. On false the lists may still hold earlier tracks and total_frames is not
// written.
bool chd_build_track_table(const ChdMetadataLookup& metadata, std::vector<CHDSpan>* spans,
                           std::vector<CDTrack>* tracks, uint32_t* total_frames)
{
    spans->clear();
    tracks->clear();
    uint64_t lba = 0;
    uint64_t chd_frame = 0;
    for (int i = 0; i < kChdMaxTracks; ++i) {
        TrackEntry t;
        const int read = read_track_entry(metadata, uint32_t(i), &t);
        if (read < 0)
            return false;
        if (read == 0)
            break;
        CHDTrackMode mode;
        // Numbers must run 1, 2, 3 in metadata order, without gaps or repeats. mode is set only if
        // the type text matches exactly, case included.
        if (t.number != i + 1 || t.frames < 1 || !mode_from_text(t.type, &mode))
            return false;

        const uint64_t track_lba = lba;
        uint64_t data_start = lba;
        uint64_t lead = 0;
        if (t.pregap > 0) {
            // A stored pregap is already counted in FRAMES, so it moves the track's start but adds
            // no LBAs. With lba 1001, FRAMES 500 and PREGAP 150, the span covers 1001 to 1500 and
            // the track starts at 1151. The lead is capped at FRAMES.
            if (std::toupper(static_cast<unsigned char>(t.pregap_type[0])) == kStoredPregapType) {
                lead = uint64_t(t.pregap) < uint64_t(t.frames) ? uint64_t(t.pregap) : uint64_t(t.frames);
            } else {
                // An absent pregap takes up LBAs but no CHD frames, so chd_frame stays put. With
                // the same numbers, zeros cover 1001 to 1150 and the data runs from 1151 to 1650.
                spans->push_back({uint32_t(lba), uint32_t(t.pregap), 0, mode, false});
                data_start = lba + uint64_t(t.pregap);
            }
        }
        // The sums are 64-bit, so they cannot wrap before this test, and the narrowing casts below
        // it keep their values.
        if (data_start + uint64_t(t.frames) > std::numeric_limits<uint32_t>::max())
            return false;
        spans->push_back({uint32_t(data_start), uint32_t(t.frames), chd_frame, mode, true});
        tracks->push_back({t.number, mode == CHDTrackMode::Audio, uint32_t(data_start + lead), uint32_t(track_lba)});
        lba = data_start + uint64_t(t.frames);
        // Rounds up to the next multiple of 4: a first track of 1001 frames puts the second at CHD
        // frame 1004, though its LBA is 1001.
        chd_frame = (chd_frame + uint64_t(t.frames) + kChdTrackFrameAlign - 1) & ~(kChdTrackFrameAlign - 1);
    }
    if (tracks->empty())
        return false;
    *total_frames = uint32_t(lba);
    return true;
}

bool chd_open_state(const std::string& path, CHDState* state, std::vector<CDTrack>* tracks)
{
    state->handle.close();
    state->spans.clear();
    state->hunk_buffer.clear();
    // Without this reset, a hunk number left from the previous image could match and serve that
    // image's data.
    state->cached_hunk = -1;
    bool ok = state->handle.open(path) == ChdError::None;
    const uint32_t hunk_bytes = state->handle.header().hunk_bytes;
    ok = ok && hunk_bytes != 0 && hunk_bytes % kChdCdFrameSize == 0;
    if (ok) {
        state->hunk_bytes = hunk_bytes;
        state->frames_per_hunk = hunk_bytes / kChdCdFrameSize;
        state->hunk_buffer.resize(hunk_bytes);
        const ChdFile& file = state->handle;
        ok = chd_build_track_table(
            [&file](uint32_t tag, uint32_t index, std::vector<uint8_t>* data) {
                return file.metadata(tag, index, data);
            },
            &state->spans, tracks, &state->total_frames);
    }
    // With the spans gone, read_chd_raw finds no LBA and returns false.
    if (!ok) {
        state->handle.close();
        state->spans.clear();
        state->hunk_buffer.clear();
        tracks->clear();
    }
    return ok;
}

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode)
{
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.frames) {
            span = &s;
            break;
        }
    if (span == nullptr)
        return false;
    if (mode != nullptr)
        *mode = span->mode;
    if (!span->stored) {
        std::memset(out, 0, kSectorRawSize);
        return true;
    }

    // With 8 frames per hunk, chd_frame 1004 and an LBA 10 into the span, frame 1014 lies in hunk
    // 126 at k = 6, which is byte 14688 of the buffer.
    const uint64_t frame = span->chd_frame + (lba - span->start_lba);
    const uint64_t hunk = frame / state.frames_per_hunk;
    const uint64_t k = frame % state.frames_per_hunk;
    // cached_hunk is a signed 32-bit value, hence the limit on hunk.
    if (hunk > uint64_t(std::numeric_limits<int32_t>::max()) ||
        state.hunk_buffer.size() < k * kChdCdFrameSize + kSectorRawSize)
        return false;
    if (int64_t(hunk) != state.cached_hunk) {
        if (state.handle.read_hunk(uint32_t(hunk), state.hunk_buffer.data()) != ChdError::None) {
            // The failed read was aimed at the buffer itself, so its former contents can no longer
            // be relied on; the next read must load again.
            state.cached_hunk = -1;
            return false;
        }
        state.cached_hunk = int32_t(hunk);
    }
    const uint8_t* src = state.hunk_buffer.data() + k * kChdCdFrameSize;
    if (span->mode != CHDTrackMode::Audio) {
        std::memcpy(out, src, kSectorRawSize);
        return true;
    }
    // CD audio is stored with big-endian samples; raw images hold them little-endian.
    for (size_t i = 0; i < kSectorRawSize; i += 2) {
        out[i] = src[i + 1];
        out[i + 1] = src[i];
    }
    return true;
}

}  // namespace PS1
