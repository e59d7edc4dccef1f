// ISO 9660 look-up on an open image: the root directory and the directories directly under it.
// Every record is checked against its own length and the directory buffer, and a directory size
// taken from the disc is capped, so a damaged or hostile image lists garbage at worst.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/byte_io.h"
#include "runtime/disc/iso9660_layout.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

// Records shorter than the fixed part plus one identifier byte hold no entry.
constexpr uint8_t kIsoRecordMinLength = kIsoRecordIdOffset;
// Larger sizes in whole sectors would not fit in 32 bits.
constexpr uint32_t kIsoMaxDirectorySize = 0xFFFFF800u;
// No real disc has a directory this long; a bigger size from the disc is read only this far.
constexpr uint32_t kIsoDirectoryReadCap = 1u << 20;
// A subdirectory recorded with size 0 is read as one sector.
constexpr uint32_t kIsoEmptyDirectorySize = kSectorUserDataSize;

std::string upper_copy(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const ISOFileEntry* find_named(const std::vector<ISOFileEntry>& entries, const std::string& name, bool directory_only)
{
    const std::string wanted = upper_copy(name);
    for (const ISOFileEntry& e : entries)
        if ((!directory_only || e.is_directory) && upper_copy(e.name) == wanted)
            return &e;
    return nullptr;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* p) const { return platform::le_get_u32(p); }

uint64_t ISOReader::GetRootDirectory() const
{
    return uint64_t(root_directory.lba) | (uint64_t(root_directory.size) << 32);
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry& out) const
{
    const uint8_t length = rec[kIsoRecordLengthOffset];
    if (length < kIsoRecordMinLength)
        return false;
    const uint8_t id_length = rec[kIsoRecordIdLengthOffset];
    // The identifier must lie inside the record (the caller guarantees the record's own bytes).
    if (id_length == 0 || kIsoRecordIdOffset + id_length > length)
        return false;
    out.lba = Read733(rec + kIsoRecordExtentOffset);
    out.size = Read733(rec + kIsoRecordSizeOffset);
    out.is_directory = (rec[kIsoRecordFlagsOffset] & kIsoRecordFlagDirectory) != 0;

    const char* id = reinterpret_cast<const char*>(rec + kIsoRecordIdOffset);
    // The special entries are named "." (the directory itself) and ".." (its parent).
    if (id_length == 1 && uint8_t(id[0]) == kIsoRecordIdSelf)
        out.name.assign(1, '.');
    else if (id_length == 1 && uint8_t(id[0]) == kIsoRecordIdParent)
        out.name.assign(2, '.');
    else
        out.name.assign(id, std::find(id, id + id_length, kIsoVersionSeparator));
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size)
{
    std::vector<ISOFileEntry> entries;
    const uint32_t sector_count = GetSectorCount();
    if (!is_open || lba == 0 || size == 0 || size > kIsoMaxDirectorySize || lba >= sector_count)
        return entries;

    // A size from the disc is trusted only up to the cap and to the end of the image.
    const uint64_t image_bytes = uint64_t(sector_count - lba) * kSectorUserDataSize;
    const uint32_t walked = uint32_t(std::min<uint64_t>({size, kIsoDirectoryReadCap, image_bytes}));
    const uint32_t sectors = uint32_t((walked + kSectorUserDataSize - 1) / kSectorUserDataSize);
    std::vector<uint8_t> buffer(size_t(sectors) * kSectorUserDataSize);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, buffer.data() + size_t(i) * kSectorUserDataSize))
            return {};

    size_t position = 0;
    while (position < walked) {
        const uint8_t length = buffer[position + kIsoRecordLengthOffset];
        if (length == 0) {
            // The rest of a sector after its last record is padding; an empty sector start ends the list.
            if (position % kSectorUserDataSize == 0)
                break;
            position = (position / kSectorUserDataSize + 1) * kSectorUserDataSize;
            continue;
        }
        if (position + length > buffer.size())
            break;
        ISOFileEntry entry;
        if (ParseDirectoryRecord(buffer.data() + position, entry) && entry.name != "." && entry.name != "..")
            entries.push_back(std::move(entry));
        position += length;
    }
    return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& dir)
{
    if (!is_open)
        return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_directory.lba, root_directory.size);
    if (dir.empty())
        return root;
    const ISOFileEntry* sub = find_named(root, dir, true);
    if (sub == nullptr)
        return {};
    return ListFilesByLBA(sub->lba, sub->size != 0 ? sub->size : kIsoEmptyDirectorySize);
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out)
{
    if (!is_open)
        return false;
    size_t separator = path.find('/');
    if (separator == std::string::npos)
        separator = path.find('\\');

    std::vector<ISOFileEntry> entries;
    std::string name = path;
    if (separator == std::string::npos) {
        entries = ListFiles("");
    } else {
        entries = ListFiles(path.substr(0, separator));
        name = path.substr(separator + 1);
    }
    const ISOFileEntry* found = find_named(entries, name, false);
    if (found == nullptr)
        return false;
    out = *found;
    return true;
}

uint32_t ISOReader::GetFileSize(const std::string& path)
{
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* out, uint64_t max_bytes)
{
    ISOFileEntry entry;
    if (out == nullptr || !FindFile(path, entry))
        return 0;
    const uint64_t wanted = std::min<uint64_t>(max_bytes, entry.size);
    uint64_t copied = 0;
    uint8_t sector[kSectorUserDataSize];
    for (uint32_t lba = entry.lba; copied < wanted && is_open; ++lba) {
        if (!ReadSector(lba, sector))
            break;
        const uint64_t n = std::min<uint64_t>(kSectorUserDataSize, wanted - copied);
        std::memcpy(out + copied, sector, size_t(n));
        copied += n;
    }
    return copied;
}

}  // namespace PS1
