/*
 * Reads ZIP archives held whole in memory. read_zip_directory finds the end record, walks the
 * central directory and checks each entry's sizes and name before anything is unpacked.
 * zip_entry_contents then takes one of those entries, finds its payload through zip_entry_data,
 * inflates or copies it and compares the checksum. Entries hold offsets, not data, so the later
 * calls need the same bytes the directory was read from. Failures return false, with a sentence in
 * error if the caller passed one.
 */
#include "mods/mod_archive.h"

#include <zlib.h>

#include <algorithm>

#include "mods/mod_values.h"
#include "platform/byte_io.h"
#include "runtime/disc/crc32.h"

namespace CorvaneV4 {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 65535;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kFlagEncrypted = 1;
// Negative window bits tell zlib to expect raw deflate data without its own header and trailer,
// which is how ZIP stores it.
constexpr int kRawDeflateWindowBits = -15;
// The lowest byte allowed in an entry name: control characters would reach file names.
constexpr uint8_t kFirstNameByte = 0x20;

bool fail(std::string* error, const std::string& sentence)
{
    if (error)
        *error = sentence;
    return false;
}

// Neither reader checks bounds; callers make sure first that the bytes exist.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return platform::le_get_u16(b.data() + at); }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return platform::le_get_u32(b.data() + at); }

// Backwards from the last possible position, over at most the last 65,557 bytes.
bool find_end_record(const std::vector<uint8_t>& b, size_t* at)
{
    // Relies on the caller's size check: below 22 bytes this subtraction would wrap around.
    const size_t last = b.size() - kEndRecordSize;
    const size_t lowest = b.size() > kEndRecordSize + kMaxCommentSize ? b.size() - kEndRecordSize - kMaxCommentSize : 0;
    // Tests p before lowering it, so position 0 is still examined and the unsigned counter cannot
    // run on below it. For 100 bytes it looks at 78 down to 0.
    for (size_t p = last + 1; p-- > lowest;) {
        if (u32(b, p) == kEndSignature) {
            *at = p;
            return true;
        }
    }
    return false;
}

bool name_bytes_allowed(const std::string& name)
{
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as control characters.
    return std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < kFirstNameByte; });
}

}  // namespace

bool read_zip_directory(const std::vector<uint8_t>& b, std::vector<ZipEntry>& entries, std::string* error)
{
    entries.clear();
    if (b.size() < kEndRecordSize)
        return fail(error, "not a ZIP archive");
    size_t end = 0;
    if (!find_end_record(b, &end))
        return fail(error, "ZIP end record is missing");
    // Held in 64 bits so that the sum of two 32-bit fields cannot wrap and slip under the size
    // test.
    const uint64_t total = u16(b, end + 10);
    const uint64_t directory_size = u32(b, end + 12);
    const uint64_t directory_offset = u32(b, end + 16);
    if (total > kZipMaxEntries || directory_offset + directory_size > b.size())
        return fail(error, "ZIP central directory is invalid");
    if (total == 0)
        return fail(error, "archive root does not contain manifest.toml");

    uint64_t at = directory_offset;
    uint64_t expanded = 0;
    for (uint64_t i = 0; i < total; ++i) {
        // Covers the fixed fields read below, the last of which ends at byte 46. The size test
        // must stand first, as it guards the signature read.
        if (at + kCentralHeaderSize > b.size() || u32(b, at) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        ZipEntry e;
        if (u16(b, at + 8) & kFlagEncrypted)
            return fail(error, "encrypted ZIP entries are not supported");
        e.method = u16(b, at + 10);
        if (e.method != kZipStored && e.method != kZipDeflated)
            return fail(error, "ZIP compression method is not supported");
        e.crc32 = u32(b, at + 16);
        e.compressed_size = u32(b, at + 20);
        e.uncompressed_size = u32(b, at + 24);
        const uint64_t name_length = u16(b, at + 28);
        // The three variable parts follow the fixed header: a 9-byte name without extra data or
        // comment makes a record of 55 bytes.
        const uint64_t record_end = at + kCentralHeaderSize + name_length + u16(b, at + 30) + u16(b, at + 32);
        e.local_offset = u32(b, at + 42);
        if (record_end > b.size())
            return fail(error, "ZIP entry name is truncated");
        e.name.assign(reinterpret_cast<const char*>(b.data() + at + kCentralHeaderSize), size_t(name_length));
        // Done before the name check, so that both kinds of separator are judged alike.
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.directory = !e.name.empty() && e.name.back() == '/';
        const std::string checked = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(checked) || !name_bytes_allowed(e.name))
            return fail(error, "unsafe ZIP path: " + e.name);
        // Adds up the declared sizes, so an archive that is too large is refused before any memory
        // is set aside for its contents.
        expanded += e.uncompressed_size;
        if (expanded > kZipMaxExpandedSize)
            return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        at = record_end;
    }
    return true;
}

bool zip_entry_data(const std::vector<uint8_t>& b, const ZipEntry& e, const uint8_t** data, std::string* error)
{
    const uint64_t at = e.local_offset;
    if (at + kLocalHeaderSize > b.size() || u32(b, at) != kLocalSignature)
        return fail(error, "ZIP local entry is invalid");
    // The local header has its own name and extra lengths, which may differ from the central ones.
    // At offset 100 with lengths 8 and 28 the payload starts at 166.
    const uint64_t start = at + kLocalHeaderSize + u16(b, at + 26) + u16(b, at + 28);
    if (start + e.compressed_size > b.size())
        return fail(error, "ZIP entry payload is invalid");
    *data = b.data() + start;
    return true;
}

bool zip_entry_contents(const std::vector<uint8_t>& b, const ZipEntry& e, std::vector<uint8_t>& out,
                        std::string* error)
{
    const uint8_t* data = nullptr;
    if (!zip_entry_data(b, e, &data, error))
        return false;
    if (e.method == kZipDeflated) {
        if (!inflate_deflate(data, e.compressed_size, e.uncompressed_size, out))
            return fail(error, "cannot inflate ZIP entry: " + e.name);
    } else {
        if (e.compressed_size != e.uncompressed_size)
            return fail(error, "stored ZIP entry has inconsistent size");
        out.assign(data, data + e.compressed_size);
    }
    // The checksum covers the expanded bytes, so it comes after unpacking.
    if (crc32_compute(out.data(), out.size()) != e.crc32)
        return fail(error, "ZIP entry checksum failed: " + e.name);
    return true;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out)
{
    // One byte more than expected: a stream that does not end there is longer than declared.
    out.assign(expected_size + 1, 0);
    z_stream z{};
    if (inflateInit2(&z, kRawDeflateWindowBits) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int rc = Z_OK;
    // Each Z_OK means progress was made; with the input used up or the output full, inflate
    // returns another code and the loop ends.
    while (rc == Z_OK)
        rc = inflate(&z, Z_NO_FLUSH);
    const uint64_t written = z.total_out;
    inflateEnd(&z);
    // With 10 bytes expected, a stream of 9 or 11 fails here even if it ends properly.
    if (rc != Z_STREAM_END || written != expected_size) {
        out.clear();
        return false;
    }
    out.resize(expected_size);
    return true;
}

}  // namespace CorvaneV4
