// The open reader: closing, sector reads by LBA (user data and whole sectors from the image files or
// the CHD image) and the track table.
#include "runtime/disc/iso_reader.h"

#include <algorithm>
#include <cstring>

#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

// The bytes of a raw sector up to the end of Mode 2 user data, which also covers Mode 1's.
constexpr size_t kRawUserReadSize = kSectorMode2DataOffset + kSectorUserDataSize;

// Where the user data of a whole sector starts: Mode 1 keeps it right after the header, Mode 2
// (Form 1) after the subheader. Audio and unknown modes take the Mode 2 place.
size_t raw_user_data_offset(const uint8_t* sector)
{
    return sector[kSectorModeOffset] == kSectorMode1 ? kSectorMode1DataOffset : kSectorMode2DataOffset;
}

}  // namespace

ISOReader::~ISOReader() { Close(); }

void ISOReader::Close()
{
    chd.reset();
    segments.clear();
    tracks.clear();
    volume_id.clear();
    volume_sectors = 0;
    bin_path.clear();
    root_directory = {};
    is_open = false;
}

BinSegment* ISOReader::SegmentForLBA(uint32_t lba)
{
    // Segments are contiguous and in LBA order: the holder is the last one starting at or before lba.
    auto after = std::upper_bound(segments.begin(), segments.end(), lba,
                                  [](uint32_t l, const BinSegment& s) { return l < s.start_lba; });
    if (after == segments.begin())
        return nullptr;
    BinSegment& s = *(after - 1);
    return lba - s.start_lba < s.sector_count ? &s : nullptr;
}

uint32_t ISOReader::GetSectorCount()
{
    if (!is_open)
        return 0;
    if (chd)
        return chd->total_frames;
    if (segments.empty())
        return 0;
    return segments.back().start_lba + segments.back().sector_count;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out)
{
    if (!is_open || out == nullptr)
        return false;
    if (chd) {
        uint8_t sector[kSectorRawSize];
        CHDTrackMode mode = CHDTrackMode::Mode1;
        if (!read_chd_raw(*chd, lba, sector, &mode))
            return false;
        std::memcpy(out, sector + chd_user_data_offset(mode), kSectorUserDataSize);
        return true;
    }
    const BinSegment* s = SegmentForLBA(lba);
    if (s == nullptr)
        return false;
    const uint64_t index = lba - s->start_lba;
    if (!s->raw)
        return s->stream.read_at(index * kSectorUserDataSize, out, kSectorUserDataSize);

    uint8_t sector[kRawUserReadSize];
    if (!s->stream.read_at(index * kSectorRawSize, sector, sizeof(sector)))
        return false;
    std::memcpy(out, sector + raw_user_data_offset(sector), kSectorUserDataSize);
    return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out)
{
    if (!is_open || out == nullptr)
        return false;
    if (chd)
        return read_chd_raw(*chd, lba, out, nullptr);
    const BinSegment* s = SegmentForLBA(lba);
    if (s == nullptr || !s->raw)
        return false;
    return s->stream.read_at(uint64_t(lba - s->start_lba) * kSectorRawSize, out, kSectorRawSize);
}

const CDTrack* ISOReader::FindTrack(int number) const
{
    for (const CDTrack& t : tracks)
        if (t.number == number)
            return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int number) const
{
    const CDTrack* t = FindTrack(number);
    return t && t->is_audio;
}

}  // namespace PS1
