// A small ZIP writer for the installer's tests: stored or deflated entries, with every header field
// open to change so a test can build exactly the broken archive it needs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/disc/crc32.h"

namespace mods_test {

// Builds ZIP archives in memory, one item per entry. Each item's data is encoded, optionally
// damaged, then appended behind a local header while a matching directory record accumulates
// separately. The directory and end record follow once all items are placed, because they need the
// final offsets and sizes.
struct ZipItem {
    std::string name;
    std::string data;
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint16_t flags = 0;
    // Changes applied after the data is encoded.
    int64_t compressed_delta = 0;
    int64_t uncompressed_delta = 0;
    // Negative means no flip; otherwise it must be below the encoded length, which for method 8 is
    // the deflated size.
    int flip_byte = -1;  // index into the stored data whose low bit is flipped
};

inline std::string raw_deflate(const std::string& data)
{
    z_stream z{};
    // Negative window bits give a raw stream without zlib header or trailer, as ZIP entries
    // require.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets a single Z_FINISH call complete the stream.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
// Low half first, so 0x04034B50 becomes the bytes 50 4B 03 04.
inline void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string zip(const std::vector<ZipItem>& items, const std::string& comment = "")
{
    std::string body, directory;
    for (const ZipItem& item : items) {
        // Any method other than 8 keeps the data as is, yet its number still goes into both
        // headers.
        std::string payload = item.method == 8 ? raw_deflate(item.data) : item.data;
        if (item.flip_byte >= 0)
            payload[size_t(item.flip_byte)] ^= 1;
        // Taken over the original data, so a flipped stored byte no longer matches it.
        const uint32_t crc = crc32_compute(item.data.data(), item.data.size());
        // Only the recorded size shifts: 10 payload bytes with a delta of -4 are recorded as 6,
        // and all 10 are still written.
        const uint32_t csize = uint32_t(int64_t(payload.size()) + item.compressed_delta);
        const uint32_t usize = uint32_t(int64_t(item.data.size()) + item.uncompressed_delta);
        // Must be read before the local header is appended, since the directory points at that
        // header's start.
        const uint32_t offset = uint32_t(body.size());
        put32(body, 0x04034B50);
        put16(body, 20), put16(body, item.flags), put16(body, item.method), put16(body, 0), put16(body, 0);
        put32(body, crc), put32(body, csize), put32(body, usize);
        put16(body, uint32_t(item.name.size())), put16(body, 0);
        body += item.name + payload;

        put32(directory, 0x02014B50);
        put16(directory, 20), put16(directory, 20), put16(directory, item.flags), put16(directory, item.method);
        put16(directory, 0), put16(directory, 0);
        put32(directory, crc), put32(directory, csize), put32(directory, usize);
        put16(directory, uint32_t(item.name.size())), put16(directory, 0), put16(directory, 0);
        put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
        directory += item.name;
    }
    std::string end;
    put32(end, 0x06054B50);
    put16(end, 0), put16(end, 0), put16(end, uint32_t(items.size())), put16(end, uint32_t(items.size()));
    put32(end, uint32_t(directory.size())), put32(end, uint32_t(body.size()));
    put16(end, uint32_t(comment.size()));
    return body + directory + end + comment;
}

}  // namespace mods_test
