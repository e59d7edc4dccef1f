// A CD image in CHD form as the disc reader sees it: the track table built from the image's track
// metadata, the spans that map LBAs to CHD frames (pregaps that the image does not store read as
// zeros), and raw 2,352-byte sector reads through a one-hunk cache, so that sequential reads
// decompress each hunk once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/disc/cd_track.h"
#include "runtime/disc/chd_file.h"

namespace PS1 {

inline constexpr uint32_t kChdMetaTrack2 = chd_tag('C', 'H', 'T', '2');
inline constexpr uint32_t kChdMetaTrack = chd_tag('C', 'H', 'T', 'R');
inline constexpr int kChdMaxTracks = 99;

enum class CHDTrackMode {
    Mode1,
    Mode1Raw,
    Mode2,
    Mode2Form1,
    Mode2Form2,
    Mode2FormMix,
    Mode2Raw,
    Audio,
};

// Offset of the 2,048 bytes of user data in a frame of this mode.
size_t chd_user_data_offset(CHDTrackMode mode);

struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t frames = 0;     // LBAs covered
    uint64_t chd_frame = 0;  // CHD frame of start_lba
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool stored = true;  // false: a pregap the image leaves out, read as zeros
};

struct CHDState {
    ChdFile handle;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;  // the hunk in hunk_buffer; -1 for none
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;
};

// Looks up the `index`-th metadata entry of `tag`, as ChdFile::metadata does.
using ChdMetadataLookup = std::function<ChdError(uint32_t tag, uint32_t index, std::vector<uint8_t>* data)>;

// Builds spans and tracks from the track entries (CHT2, else CHTR) of up to 99 tracks; false when
// an entry is malformed or there is none. `total_frames` is the LBA just past the last track.
bool chd_build_track_table(const ChdMetadataLookup& metadata, std::vector<CHDSpan>* spans,
                           std::vector<CDTrack>* tracks, uint32_t* total_frames);

// Opens the image at `path` into `state` and its track table into `tracks`. Fails when the file
// is not a readable CHD, its hunks are not whole 2,448-byte frames, or it has no valid track table.
bool chd_open_state(const std::string& path, CHDState* state, std::vector<CDTrack>* tracks);

// The 2,352-byte frame of `lba` into `out` (CD audio as little-endian samples, as in a raw image),
// and the span's mode through `mode` when given. A failed hunk fails this read only.
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode);

}  // namespace PS1
