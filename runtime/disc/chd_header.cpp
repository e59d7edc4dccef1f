/*
 * Turns the leading bytes of an image into a checked ChdHeader and names the error codes. Parsing
 * goes from identity to version to size, then reads the fields and tests the values that later
 * arithmetic divides by or allocates from. Codec tags, the metadata offset and the presence of a
 * parent are only recorded, so judging them is left to the caller.
 */
#include "runtime/disc/chd_header.h"

#include <cstring>

#include "platform/byte_io.h"

namespace PS1 {

namespace {

constexpr char kChdMagic[] = "MComprHD";
// Leaves out the terminating zero of the literal.
constexpr size_t kChdMagicSize = 8;
constexpr uint32_t kChdVersion5 = 5;
constexpr size_t kChdDigestSize = 20;

// Field offsets of the version 5 header.
constexpr size_t kLengthOffset = 8;
constexpr size_t kVersionOffset = 12;
constexpr size_t kCodecsOffset = 16;
constexpr size_t kLogicalBytesOffset = 32;
constexpr size_t kMapOffsetOffset = 40;
constexpr size_t kMetaOffsetOffset = 48;
constexpr size_t kHunkBytesOffset = 56;
constexpr size_t kUnitBytesOffset = 60;
constexpr size_t kParentDigestOffset = 104;

}  // namespace

const char* chd_error_name(ChdError error)
{
    switch (error) {
    case ChdError::None: return "no error";
    case ChdError::FileNotFound: return "file not found";
    case ChdError::ReadFailed: return "read failed";
    case ChdError::InvalidFile: return "not a valid CHD file";
    case ChdError::UnsupportedVersion: return "unsupported CHD version";
    case ChdError::RequiresParent: return "requires a parent image";
    case ChdError::UnsupportedCodec: return "unsupported codec";
    case ChdError::InvalidMap: return "invalid hunk map";
    case ChdError::MetadataNotFound: return "metadata not found";
    case ChdError::HunkOutOfRange: return "hunk out of range";
    case ChdError::DecompressionFailed: return "decompression failed";
    case ChdError::HunkCrcMismatch: return "hunk CRC mismatch";
    }
    return "unknown error";
}

ChdError chd_parse_header(const uint8_t* bytes, size_t size, ChdHeader* header)
{
    // Sixteen bytes cover the magic, length and version, so a shorter header of another version is
    // reported as an unsupported version, not as an invalid file.
    if (size < kLengthOffset + 8 || std::memcmp(bytes, kChdMagic, kChdMagicSize) != 0)
        return ChdError::InvalidFile;
    if (platform::be_get_u32(bytes + kVersionOffset) != kChdVersion5)
        return ChdError::UnsupportedVersion;
    if (size < kChdV5HeaderSize || platform::be_get_u32(bytes + kLengthOffset) != kChdV5HeaderSize)
        return ChdError::InvalidFile;

    // Filled locally, so the caller's header is untouched on failure.
    ChdHeader h;
    for (size_t i = 0; i < kChdCodecSlots; ++i)
        h.codecs[i] = platform::be_get_u32(bytes + kCodecsOffset + 4 * i);
    h.logical_bytes = platform::be_get_u64(bytes + kLogicalBytesOffset);
    h.map_offset = platform::be_get_u64(bytes + kMapOffsetOffset);
    h.meta_offset = platform::be_get_u64(bytes + kMetaOffsetOffset);
    h.hunk_bytes = platform::be_get_u32(bytes + kHunkBytesOffset);
    h.unit_bytes = platform::be_get_u32(bytes + kUnitBytesOffset);
    for (size_t i = 0; i < kChdDigestSize; ++i)
        h.has_parent = h.has_parent || bytes[kParentDigestOffset + i] != 0;

    // The zero tests come before the remainder, which would otherwise divide by zero. Hunks must
    // hold a whole number of units, and the map may not start inside the header.
    if (h.hunk_bytes == 0 || h.hunk_bytes > kChdMaxHunkBytes || h.unit_bytes == 0 ||
        h.hunk_bytes % h.unit_bytes != 0 || h.map_offset < kChdV5HeaderSize)
        return ChdError::InvalidFile;
    // Rounds up without an addition that could overflow: 20,000 bytes in hunks of 19,584 make 2
    // hunks. The limit below also makes the narrowing to 32 bits lossless.
    const uint64_t hunks = h.logical_bytes / h.hunk_bytes + (h.logical_bytes % h.hunk_bytes != 0 ? 1 : 0);
    if (hunks == 0 || hunks > kChdMaxHunks)
        return ChdError::InvalidFile;
    h.hunk_count = uint32_t(hunks);
    *header = h;
    return ChdError::None;
}

}  // namespace PS1
