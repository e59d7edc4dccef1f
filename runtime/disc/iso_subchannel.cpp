// The synthesised sub-channel Q record: control/ADR, track, index, relative time within the track,
// absolute time of LBA + 150 (bytes 6-8, so bytes 1-8 run together), a zero byte and the
// complemented CRC-16 of bytes 0-9, low byte first.
#include "runtime/disc/crc16.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

constexpr uint8_t kQControlAudio = 0x01;
constexpr uint8_t kQControlData = 0x41;
constexpr uint8_t kQIndex = 0x01;
constexpr size_t kQCrcCoveredSize = 10;
void put_msf(uint8_t* out, uint32_t frames)
{
    const SectorMsf msf = sector_frames_to_msf(frames);
    out[0] = sector_to_bcd(msf.minute);
    out[1] = sector_to_bcd(msf.second);
    out[2] = sector_to_bcd(msf.frame);
}

}  // namespace

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* valid) const
{
    if (out == nullptr || valid == nullptr || !is_open)
        return false;

    // The track is the last one whose index 01 is at or before lba, so a pregap reports the track
    // before it, still counting up.
    int number = 1;
    for (const CDTrack& t : tracks) {
        if (lba < t.start_lba)
            break;
        number = t.number;
    }
    const CDTrack* track = FindTrack(number);
    uint32_t position = lba;
    if (track != nullptr)
        position = lba >= track->start_lba ? lba - track->start_lba : 0;

    out[0] = (track != nullptr && track->is_audio) ? kQControlAudio : kQControlData;
    out[1] = sector_to_bcd(uint32_t(number));
    out[2] = kQIndex;
    put_msf(out + 3, position);
    put_msf(out + 6, lba + kSectorLeadInFrames);
    out[9] = 0;
    const uint16_t crc = uint16_t(~crc16_ccitt_update(0, out, kQCrcCoveredSize));
    out[10] = uint8_t(crc);
    out[11] = uint8_t(crc >> 8);
    *valid = true;
    return true;
}

}  // namespace PS1
