// The integrity section: the CRC-32 of the container's header and of every other record as it is
// stored (its 16-byte record header and its payload, compressed or not), in file order. A loader
// that finds it compares before it inflates or applies anything, so one damaged byte anywhere is
// refused with the section it fell in; older loaders skip the section's id.
//
// Payload: u32 CRC of the header, u32 entry count, then per record u32 id and u32 CRC.
#include <vector>

#include "platform/byte_io.h"
#include "runtime/disc/crc32.h"
#include "runtime/savestate/boot_state.h"
#include "runtime/savestate/boot_state_internal.h"

namespace {

constexpr size_t kFixedBytes = 8;
constexpr size_t kEntryBytes = 8;
constexpr size_t kCompressedFlagOffset = 4;
constexpr size_t kLengthOffset = 8;
constexpr uint32_t kMaskableIds = 31;

struct StoredRecord {
    uint32_t id;
    size_t begin, end;  // the record header's first byte and the byte after the payload
};

// The first `count` records, by their headers alone; false when one runs past the container.
bool walk(const uint8_t* data, size_t size, uint32_t count, std::vector<StoredRecord>* out)
{
    size_t pos = kBootStateHeaderBytes;
    for (uint32_t i = 0; i < count; i++) {
        if (size < pos || size - pos < kBootStateRecordBytes)
            return false;
        const uint64_t length = platform::le_get_u64(data + pos + kLengthOffset);
        if (length > size - pos - kBootStateRecordBytes)
            return false;
        const size_t end = pos + kBootStateRecordBytes + size_t(length);
        out->push_back({platform::le_get_u32(data + pos), pos, end});
        pos = end;
    }
    return true;
}

uint32_t stored_crc(const uint8_t* data, const StoredRecord& r) { return crc32_compute(data + r.begin, r.end - r.begin); }

// A container without the section was written before it existed, or raw for the rollback ring:
// it may lack the optional sections of older builds, but every record must be one this build
// knows, since a damaged id would otherwise drop a section unnoticed.
bool verify_known_ids(const std::vector<StoredRecord>& records)
{
    for (const StoredRecord& r : records)
        if (r.id == 0 || r.id > kSectionBootProgress)
            return boot_state_reject("unknown section in the file", "a record has the id %u, which no section has, and the container carries no "
                                     "integrity section",
                                     unsigned(r.id));
    return true;
}

bool verify_against(const uint8_t* data, const std::vector<StoredRecord>& records, const StoredRecord& integrity)
{
    const uint8_t* p = data + integrity.begin + kBootStateRecordBytes;
    const size_t n = integrity.end - integrity.begin - kBootStateRecordBytes;
    if (platform::le_get_u32(data + integrity.begin + kCompressedFlagOffset) != 0 || n < kFixedBytes)
        return boot_state_reject(boot_state_section_notice(kSectionIntegrity, "damaged"), "section %u (%s) is damaged",
                                 unsigned(kSectionIntegrity),
                                 boot_state_section_name(kSectionIntegrity));
    const uint32_t count = platform::le_get_u32(p + 4);
    if (count != records.size() - 1 || n != kFixedBytes + size_t(count) * kEntryBytes)
        return boot_state_reject(boot_state_section_notice(kSectionIntegrity, "damaged"), "section %u (%s) lists %u sections; the container holds %zu besides it",
                                 unsigned(kSectionIntegrity), boot_state_section_name(kSectionIntegrity), unsigned(count),
                                 records.size() - 1);
    if (platform::le_get_u32(p) != crc32_compute(data, kBootStateHeaderBytes))
        return boot_state_reject("header damaged", "the header does not match its CRC-32");
    uint32_t mask = 0;
    size_t entry = 0;
    for (const StoredRecord& r : records) {
        if (r.begin == integrity.begin)
            continue;
        const uint8_t* e = p + kFixedBytes + kEntryBytes * entry++;
        const uint32_t id = platform::le_get_u32(e);
        if (r.id != id)
            return boot_state_reject(boot_state_section_notice(id, "missing"), "section %u (%s) is missing: the record in its place has the id %u", unsigned(id),
                                     boot_state_section_name(id), unsigned(r.id));
        if (stored_crc(data, r) != platform::le_get_u32(e + 4))
            return boot_state_reject(boot_state_section_notice(id, "damaged"), "section %u (%s) does not match its CRC-32",
                                     unsigned(id), boot_state_section_name(id));
        if (id <= kMaskableIds)
            mask |= 1u << id;
    }
    for (uint32_t id = kSectionCpu; id <= kSectionBootProgress; id++)
        if ((kBootStateWrittenMask & ~mask & (1u << id)) != 0)
            return boot_state_reject(boot_state_section_notice(id, "missing"), "section %u (%s) is missing", unsigned(id),
                                     boot_state_section_name(id));
    return true;
}

}  // namespace

std::vector<uint8_t> boot_state_integrity_payload(const uint8_t* data, size_t size, uint32_t records)
{
    std::vector<StoredRecord> stored;
    if (size < kBootStateHeaderBytes || !walk(data, size, records, &stored))
        return {};
    std::vector<uint8_t> out(kFixedBytes + kEntryBytes * stored.size());
    platform::le_put_u32(out.data(), crc32_compute(data, kBootStateHeaderBytes));
    platform::le_put_u32(out.data() + 4, uint32_t(stored.size()));
    for (size_t i = 0; i < stored.size(); i++) {
        platform::le_put_u32(out.data() + kFixedBytes + kEntryBytes * i, stored[i].id);
        platform::le_put_u32(out.data() + kFixedBytes + kEntryBytes * i + 4, stored_crc(data, stored[i]));
    }
    return out;
}

bool boot_state_integrity_verify(const uint8_t* data, size_t size, uint32_t section_count)
{
    std::vector<StoredRecord> records;
    if (!walk(data, size, section_count, &records))
        return true;
    const StoredRecord* integrity = nullptr;
    for (const StoredRecord& r : records) {
        if (r.id != kSectionIntegrity)
            continue;
        if (integrity != nullptr)
            return boot_state_reject(boot_state_section_notice(kSectionIntegrity, "damaged"),
                                     "the container holds two integrity sections");
        integrity = &r;
    }
    return integrity != nullptr ? verify_against(data, records, *integrity) : verify_known_ids(records);
}
