// The disc-image reader: a CHD image, a cue sheet with its binary track files, or a single raw image
// (.bin, .img, .iso, .car), as a numbered sequence of CD sectors by LBA (LBA 0 is the first sector
// of the first file, or of the CHD's first track with its pregap; no lead-in offset). It answers
// 2048-byte user data, whole 2352-byte sectors, a synthesised sub-channel Q record, the sector count
// and the track table, and finds files of the disc's ISO 9660 file system by name. Not safe for concurrent use: one thread per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_reader.h"
#include "runtime/disc/cd_track.h"
#include "runtime/disc/chd_tracks.h"

namespace PS1 {

// One image file: contiguous sectors from start_lba, 2352 bytes each when raw, else 2048.
struct BinSegment {
    std::string path;
    platform::FileReader stream;
    uint32_t start_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
};

struct ISODirectoryExtent {
    uint32_t lba = 0;
    uint32_t size = 0;
};

struct ISOFileEntry {
    std::string name;  // without the version suffix; "." and ".." for the special entries
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

// Size of the sub-channel Q record of ReadSubChannelQ.
inline constexpr size_t kSubChannelQSize = 12;

class ISOReader {
public:
    ISOReader() = default;
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    // Closes any open image, then opens `path`; every failure leaves the reader closed and empty.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }

    bool ReadSector(uint32_t lba, uint8_t* out);     // 2048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t* out);  // 2352 bytes; fails on 2048-byte images
    bool ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* valid) const;

    uint32_t GetSectorCount();
    size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    std::string GetVolumeID() const { return volume_id; }
    // The sectors the ISO 9660 volume says it spans; 0 without a volume descriptor.
    uint32_t GetVolumeSectorCount() const { return volume_sectors; }
    std::string GetBinPath() const { return bin_path; }
    BinSegment* SegmentForLBA(uint32_t lba);

    // ISO 9660 look-up: the root directory and the directories directly under it; names compare
    // without regard to case and without their version suffix.
    // `rec` must hold the whole record (its length byte counts the bytes).
    bool ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry& out) const;
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& dir);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint64_t ReadFile(const std::string& path, uint8_t* out, uint64_t max_bytes);
    uint32_t GetFileSize(const std::string& path);
    // LBA in the low 32 bits, byte size in the high 32 bits.
    uint64_t GetRootDirectory() const;
    uint32_t Read733(const uint8_t* p) const;

private:
    bool OpenChd(const std::string& path);
    bool OpenCueSheet(const std::string& path);
    bool OpenRawImage(const std::string& path);
    bool BuildSegments(const std::vector<std::string>& files);
    bool ParseVolumeDescriptor();
    const CDTrack* FindTrack(int number) const;

    bool is_open = false;
    std::string volume_id;
    uint32_t volume_sectors = 0;
    std::string bin_path;
    ISODirectoryExtent root_directory;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::unique_ptr<CHDState> chd;  // present while a CHD image is open
};

}  // namespace PS1
