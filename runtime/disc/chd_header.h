// The version 5 header of a compressed disc image (CHD): 124 bytes, big-endian fields, naming up to
// four hunk codecs, the logical size, the hunk and unit sizes and where the hunk map and the
// metadata list begin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PS1 {

enum class ChdError {
    None,
    FileNotFound,      // the file could not be opened
    ReadFailed,        // a read from the file failed or was short
    InvalidFile,       // not a CHD, or a field out of range
    UnsupportedVersion,
    RequiresParent,    // the image is a difference against a parent image
    UnsupportedCodec,
    InvalidMap,        // the hunk map does not decode or its CRC is wrong
    MetadataNotFound,
    HunkOutOfRange,
    DecompressionFailed,
    HunkCrcMismatch,
};
const char* chd_error_name(ChdError error);

inline constexpr size_t kChdV5HeaderSize = 124;
inline constexpr size_t kChdCodecSlots = 4;

// A codec tag: four ASCII characters read as one big-endian number.
constexpr uint32_t chd_tag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// Hunks larger than this are refused, which bounds what a hostile header can make the reader
// allocate (a CD image's hunks are a few frames of 2,448 bytes).
inline constexpr uint32_t kChdMaxHunkBytes = 1u << 24;
// The longest image accepted, in hunks: far beyond any CD, small enough to hold the whole map.
inline constexpr uint32_t kChdMaxHunks = 1u << 22;

struct ChdHeader {
    uint32_t codecs[kChdCodecSlots] = {};  // 0 in slot 0: the hunks are stored uncompressed
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;  // 0: no metadata
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
    bool has_parent = false;  // the parent digest is not all zero

    bool compressed() const { return codecs[0] != 0; }
};

// Parses and checks the first kChdV5HeaderSize bytes of a file.
ChdError chd_parse_header(const uint8_t* bytes, size_t size, ChdHeader* header);

}  // namespace PS1
