/*
 * Steps through the section records of a container held in memory, and reads container files into
 * memory. Each record call starts where the last one left the position. A raw payload is handed
 * out as a pointer into the container's buffer, which must outlive the record; a compressed one is
 * inflated into a malloc block that the record owns.
 */
#include "runtime/savestate/boot_state_records.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>

#include "platform/byte_io.h"
#include "platform/file_reader.h"
#include "runtime/savestate/boot_state.h"

namespace {

constexpr size_t kRawLengthWord = 4;

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

BootStateRecordResult boot_state_next_record(const uint8_t* data, size_t size, size_t* pos, uint32_t version,
                                             BootStateRecord* record, double* inflate_ms)
{
    *record = BootStateRecord{};
    // The subtraction is unsigned, so *pos must not exceed size on entry.
    if (size - *pos < kBootStateRecordBytes)
        return BootStateRecordResult::kTruncated;
    const uint8_t* rec = data + *pos;
    const uint32_t id = platform::le_get_u32(rec);
    const uint32_t compressed = platform::le_get_u32(rec + 4);
    const uint64_t length = platform::le_get_u64(rec + 8);
    *pos += kBootStateRecordBytes;
    // Compared with the bytes left rather than added to *pos, so a huge 64-bit length cannot wrap
    // past the check.
    if (length > kBootStateMaxBytes || length > size - *pos)
        return BootStateRecordResult::kBadLength;
    const uint8_t* payload = data + *pos;
    *pos += size_t(length);
    // Set, with *pos already past the payload, before compression is judged: the CPU context peek
    // can skip a badly compressed record by its id.
    record->id = id;
    if (compressed == 0) {
        record->payload = payload;
        record->size = size_t(length);
        return BootStateRecordResult::kOk;
    }
    if (compressed != 1 || version <= kBootStateCompressedSinceVersion || length < kRawLengthWord)
        return BootStateRecordResult::kBadCompression;
    const uint32_t raw_len = platform::le_get_u32(payload);
    if (raw_len == 0 || raw_len > kBootStateMaxBytes)
        return BootStateRecordResult::kBadCompression;
    const auto t0 = std::chrono::steady_clock::now();
    auto* out = static_cast<uint8_t*>(std::malloc(raw_len));
    if (out == nullptr)
        return BootStateRecordResult::kBadCompression;
    uLongf out_len = raw_len;
    const int rc = uncompress(out, &out_len, payload + kRawLengthWord, uLong(length - kRawLengthWord));
    if (inflate_ms != nullptr)
        *inflate_ms += ms_since(t0);
    // A stream that ends early still returns Z_OK: 12 bytes declared but 8 inflated leaves out_len
    // at 8, and is refused here.
    if (rc != Z_OK || out_len != raw_len) {
        std::free(out);
        return BootStateRecordResult::kBadCompression;
    }
    record->payload = out;
    record->size = raw_len;
    record->inflated = out;
    return BootStateRecordResult::kOk;
}

int boot_state_read_file(const char* path, std::vector<uint8_t>* bytes, int64_t* found_size)
{
    bytes->clear();
    *found_size = -1;
    platform::FileReader file;
    if (path == nullptr || !file.open(path))
        return 0;
    const int64_t size = file.size();
    *found_size = size;
    if (size < int64_t(kBootStateHeaderBytes) || size > int64_t(kBootStateMaxBytes))
        return -1;
    bytes->resize(size_t(size));
    if (!file.read_at(0, bytes->data(), bytes->size())) {
        // A failed read leaves no partly filled buffer, though *found_size keeps the size.
        bytes->clear();
        return 0;
    }
    return 1;
}
