// The ZIP side of mod package archives: the central directory of an archive held in memory, each
// entry's data bounds, and raw DEFLATE decoding. Stored and deflated entries only, without
// encryption or the ZIP64 extensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CorvaneV4 {

inline constexpr uint64_t kZipMaxEntries = 0x1000;
inline constexpr uint64_t kZipMaxExpandedSize = 0x10000000;
inline constexpr uint16_t kZipStored = 0;
inline constexpr uint16_t kZipDeflated = 8;

struct ZipEntry {
    std::string name;  // backslashes made slashes; a directory keeps its trailing slash
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
    bool directory = false;
};

// Finds the end record, walks the central directory and checks every entry (flags, method, name,
// the expanded size limit), in that order of sentences.
bool read_zip_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);

// The entry's data after its local header; false with the sentence when it is not inside the archive.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, const uint8_t** data,
                    std::string* error);

// The entry's contents, inflated or stored, with its CRC-32 checked.
bool zip_entry_contents(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                        std::string* error);

// One raw DEFLATE stream (no zlib or gzip wrapper) that must give exactly `expected_size` bytes.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

}  // namespace CorvaneV4
