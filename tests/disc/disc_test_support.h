// Test helpers for the disc writer tests: a whole-file byte read and a walk over the records of one
// ISO 9660 directory extent, read straight from the bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_io.h"

namespace disc_test {

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Record {
    std::string id;  // as recorded ("NAME.EXT;1"; "\0" and "\1" for . and ..)
    uint32_t lba;
    uint32_t size;
    bool directory;
    size_t position;  // byte position in the extent
};

// `extent` is the directory's user data. A zero length byte skips to the next sector; records
// never cross one.
inline std::vector<Record> directory_records(const std::vector<uint8_t>& extent)
{
    std::vector<Record> out;
    size_t pos = 0;
    while (pos < extent.size()) {
        const uint8_t len = extent[pos];
        if (len == 0) {
            pos = (pos / 2048 + 1) * 2048;
            continue;
        }
        const uint8_t* r = extent.data() + pos;
        out.push_back({std::string(reinterpret_cast<const char*>(r + 33), r[32]), platform::le_get_u32(r + 2),
                       platform::le_get_u32(r + 10), (r[25] & 2) != 0, pos});
        pos += len;
    }
    return out;
}

}  // namespace disc_test
