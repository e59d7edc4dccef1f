// The byte layout of a 2352-byte CD sector: sync, header, the Mode 2 (XA) subheader and the user data
// areas of Mode 1, Mode 2 Form 1 and Mode 2 Form 2, with the LBA to minute:second:frame address.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kSectorRawSize = 2352;
inline constexpr size_t kSectorSyncSize = 12;
inline constexpr uint8_t kSectorSync[kSectorSyncSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Header: BCD minute, second, frame of the absolute address, then the mode byte.
inline constexpr size_t kSectorHeaderOffset = 12;
inline constexpr size_t kSectorHeaderSize = 4;
inline constexpr size_t kSectorModeOffset = 15;
inline constexpr uint8_t kSectorMode1 = 1;
inline constexpr uint8_t kSectorMode2 = 2;

// Mode 2 subheader: file, channel, submode, coding, written twice.
inline constexpr size_t kSectorSubheaderOffset = 16;
inline constexpr size_t kSectorSubheaderSize = 8;
inline constexpr size_t kSectorSubheaderCopySize = kSectorSubheaderSize / 2;
inline constexpr size_t kSectorSubheaderFile = 16;
inline constexpr size_t kSectorSubheaderChannel = 17;
inline constexpr size_t kSectorSubheaderSubmode = 18;
inline constexpr size_t kSectorSubheaderCoding = 19;

inline constexpr size_t kSectorUserDataSize = 2048;  // Mode 1 and Mode 2 Form 1
inline constexpr size_t kSectorForm2DataSize = 2324;
inline constexpr size_t kSectorMode1DataOffset = 16;
inline constexpr size_t kSectorMode2DataOffset = 24;

// Error detection and correction areas.
inline constexpr size_t kSectorMode1EdcOffset = 2064;  // EDC of bytes 0..2063
inline constexpr size_t kSectorMode1ZeroOffset = 2068;
inline constexpr size_t kSectorMode1ZeroSize = 8;
inline constexpr size_t kSectorForm1EdcOffset = 2072;  // EDC of bytes 16..2071
inline constexpr size_t kSectorForm2EdcOffset = 2348;  // EDC of bytes 16..2347
inline constexpr size_t kSectorEdcSize = 4;
inline constexpr size_t kSectorEccPOffset = 2076;
inline constexpr size_t kSectorEccPSize = 172;
inline constexpr size_t kSectorEccQOffset = 2248;
inline constexpr size_t kSectorEccQSize = 104;

// Submode bits of the subheader.
inline constexpr uint8_t kSubmodeEndOfRecord = 0x01;
inline constexpr uint8_t kSubmodeVideo = 0x02;
inline constexpr uint8_t kSubmodeAudio = 0x04;
inline constexpr uint8_t kSubmodeData = 0x08;
inline constexpr uint8_t kSubmodeTrigger = 0x10;
inline constexpr uint8_t kSubmodeForm2 = 0x20;
inline constexpr uint8_t kSubmodeRealTime = 0x40;
inline constexpr uint8_t kSubmodeEndOfFile = 0x80;

// Coding bits of an XA audio subheader.
inline constexpr uint8_t kXaCodingStereo = 0x01;
inline constexpr uint8_t kXaCodingRate18900 = 0x04;
inline constexpr uint8_t kXaCodingBits8 = 0x10;

// Absolute addresses count from the start of the lead-in gap, 150 frames before LBA 0.
inline constexpr uint32_t kSectorLeadInFrames = 150;
inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kSecondsPerMinute = 60;
inline constexpr uint32_t kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute;

struct SectorMsf {
    uint32_t minute;
    uint32_t second;
    uint32_t frame;
};

inline SectorMsf sector_frames_to_msf(uint32_t frames)
{
    return {frames / kFramesPerMinute, (frames / kFramesPerSecond) % kSecondsPerMinute, frames % kFramesPerSecond};
}

inline uint8_t sector_to_bcd(uint32_t value) { return uint8_t(((value / 10) << 4) | (value % 10)); }
