// Opening images: CHD images, cue sheets and raw images into segments and the track table, and the
// primary volume descriptor.
#include "runtime/disc/iso_reader.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/byte_io.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/iso9660_layout.h"
#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

// Every multiple of 301,056 bytes (the least common multiple of 2048 and 2352) is read as 2352-byte
// sectors, the form real dumps take. A raw image cut short is no multiple of either size, but it
// still begins with a sector's sync pattern, which a 2048-byte image's system area never holds; its
// incomplete last sector is left out.
bool file_is_raw(platform::FileReader& stream, uint64_t size)
{
    if (size % kSectorRawSize == 0)
        return true;
    uint8_t sync[kSectorSyncSize];
    return size > kSectorRawSize && stream.read_at(0, sync, sizeof sync) &&
           std::memcmp(sync, kSectorSync, sizeof sync) == 0;
}

}  // namespace

bool ISOReader::Open(const std::string& path)
{
    Close();
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
        return false;

    const bool opened = CorvaneV4::path_has_extension_ci(path, ".chd")   ? OpenChd(path)
                        : CorvaneV4::path_has_extension_ci(path, ".cue") ? OpenCueSheet(path)
                                                                         : OpenRawImage(path);
    if (!opened) {
        Close();
        return false;
    }

    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        volume_sectors = 0;
        root_directory = {};
    }
    return true;
}

bool ISOReader::OpenChd(const std::string& path)
{
    chd = std::make_unique<CHDState>();
    if (!chd_open_state(path, chd.get(), &tracks))
        return false;
    bin_path = path;
    return true;
}

bool ISOReader::OpenCueSheet(const std::string& path)
{
    const CorvaneV4::CueSheet sheet = CorvaneV4::parse_cue_sheet(path);
    if (!sheet.ok || sheet.files.empty() || sheet.has_non_binary_file())
        return false;

    std::vector<std::string> files;
    for (const CorvaneV4::CueFileRef& f : sheet.files)
        files.push_back(f.path.string());
    if (!BuildSegments(files))
        return false;

    for (const CorvaneV4::CueTrack& t : sheet.tracks) {
        const uint32_t base = segments[t.file_index].start_lba;
        const uint32_t start = base + uint32_t(t.index1);
        tracks.push_back({t.number, t.audio, start, t.has_index0 ? base + uint32_t(t.index0) : start});
    }
    if (tracks.empty())
        tracks.push_back({1, false, 0, 0});
    bin_path = segments.front().path;
    return true;
}

bool ISOReader::OpenRawImage(const std::string& path)
{
    if (!BuildSegments({path}))
        return false;
    tracks.push_back({1, false, 0, 0});
    bin_path = path;
    return true;
}

bool ISOReader::BuildSegments(const std::vector<std::string>& files)
{
    uint64_t running_lba = 0;
    for (const std::string& file : files) {
        BinSegment segment;
        segment.path = file;
        if (!segment.stream.open(file))
            return false;
        const int64_t size = segment.stream.size();
        if (size <= 0)
            return false;
        segment.raw = file_is_raw(segment.stream, uint64_t(size));
        const uint64_t count = uint64_t(size) / (segment.raw ? kSectorRawSize : kSectorUserDataSize);
        // LBAs are 32-bit: an image set beyond that range cannot be addressed.
        if (running_lba + count > std::numeric_limits<uint32_t>::max())
            return false;
        segment.start_lba = uint32_t(running_lba);
        segment.sector_count = uint32_t(count);
        running_lba += count;
        segments.push_back(std::move(segment));
    }
    return true;
}

bool ISOReader::ParseVolumeDescriptor()
{
    uint8_t pvd[kSectorUserDataSize];
    if (!ReadSector(kIsoPrimaryVolumeDescriptorLba, pvd))
        return false;
    if (pvd[0] != kIsoPrimaryVolumeDescriptorType ||
        std::memcmp(pvd + kIsoStandardIdOffset, kIsoStandardId, kIsoStandardIdSize) != 0)
        return false;

    volume_id.clear();
    for (size_t i = 0; i < kIsoVolumeIdSize; ++i) {
        const char c = char(pvd[kIsoVolumeIdOffset + i]);
        if (c != '\0' && c != ' ')
            volume_id.push_back(c);
    }
    // Logical blocks of 2048 bytes: one per sector.
    volume_sectors = platform::le_get_u32(pvd + kIsoVolumeSpaceSizeOffset);
    const uint8_t* root = pvd + kIsoRootRecordOffset;
    root_directory = {platform::le_get_u32(root + kIsoRecordExtentOffset),
                      platform::le_get_u32(root + kIsoRecordSizeOffset)};
    return true;
}

}  // namespace PS1
