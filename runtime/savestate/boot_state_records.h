// Walking a container's section records: bounds, the compressed form and its inflation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BootStateRecord {
    uint32_t id;
    const uint8_t* payload;  // the raw payload (inflated when the record was compressed)
    size_t size;
    uint8_t* inflated;       // owned copy (a compressed record's, or an aligned one), else null
    // A ring snapshot's RAM, VRAM and SPU RAM payloads are kept in 4 KiB pages instead (payload null),
    // and the pages the machine holds already are left as they are (one bit a page; null: none).
    const uint8_t* const* pages;
    const uint64_t* held;
};

enum class BootStateRecordResult { kOk, kTruncated, kBadLength, kBadCompression };

// Reads the record at *pos (advancing it), inflating a compressed payload when the container's
// version allows it. The caller frees record->inflated.
BootStateRecordResult boot_state_next_record(const uint8_t* data, size_t size, size_t* pos, uint32_t version,
                                             BootStateRecord* record, double* inflate_ms);

// Reads a whole container file: 1 on success, 0 when it does not open, -1 when its size is under the
// header's or over 64 MiB; *found_size is the file's size when it opened.
int boot_state_read_file(const char* path, std::vector<uint8_t>* bytes, int64_t* found_size);
