// The hunk map of a version 5 CHD: where each hunk lives and how it is stored. A compressed image
// keeps the map Huffman-coded behind a 16-byte header with a CRC-16 of the decoded entries; an
// uncompressed image keeps one big-endian 32-bit hunk position per hunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/disc/chd_header.h"

namespace PS1 {

enum class ChdHunkKind : uint8_t {
    Codec0,  // compressed with the header's codec in slot 0 .. 3
    Codec1,
    Codec2,
    Codec3,
    Stored,       // stored as it is, with a CRC
    Self,         // the same bytes as an earlier hunk of this image
    Parent,       // the bytes of a unit of the parent image
    StoredNoCrc,  // an uncompressed image's hunk
    Zero,         // an uncompressed image's hunk that is not stored: zeros
};

struct ChdMapEntry {
    ChdHunkKind kind = ChdHunkKind::Zero;
    uint32_t length = 0;  // compressed bytes in the file
    uint64_t offset = 0;  // file position; the hunk number for Self; the unit number for Parent
    uint16_t crc = 0;     // CRC-16 of the hunk's decoded bytes
};

inline constexpr size_t kChdMapHeaderSize = 16;
inline constexpr size_t kChdRawMapEntrySize = 4;

struct ChdCompressedMapHeader {
    uint32_t map_bytes = 0;     // size of the coded map after this header
    uint64_t first_offset = 0;  // file position of the first compressed hunk
    uint16_t crc = 0;
    uint8_t length_bits = 0;
    uint8_t self_bits = 0;
    uint8_t parent_bits = 0;
};

ChdCompressedMapHeader chd_parse_map_header(const uint8_t bytes[kChdMapHeaderSize]);

// Decodes the coded map of `header.hunk_count` hunks and checks its CRC.
ChdError chd_decode_compressed_map(const ChdHeader& header, const ChdCompressedMapHeader& map, const uint8_t* coded,
                                   size_t coded_size, std::vector<ChdMapEntry>* entries);

// The map of an uncompressed image: `raw` holds hunk_count big-endian hunk positions.
ChdError chd_decode_raw_map(const ChdHeader& header, const uint8_t* raw, size_t raw_size,
                            std::vector<ChdMapEntry>* entries);

}  // namespace PS1
