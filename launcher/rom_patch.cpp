/*
 * Applies ROM patches held in memory and builds the result in a new heap buffer. rom_patch_apply
 * picks the path by magic: ips_apply copies the source and overwrites ranges of it through Grow,
 * while bps_apply builds the target action by action, with CRC checks of the inputs before and of
 * the result after. Both set the out parameters only on success; a failure after the buffer is
 * allocated goes through fail, which frees it.
 */
#include "launcher/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/keelui_hash.h"
#include "platform/byte_io.h"

namespace {

constexpr size_t kIpsMagicBytes = 5;
constexpr size_t kBpsMagicBytes = 4;
constexpr size_t kBpsFooterBytes = 12;  // source, target and patch CRC-32, little-endian
constexpr size_t kBpsMinPatch = 19;     // magic, three one-byte numbers, footer
// Starting capacity for an empty source. It must be above 0 because Grow::reach grows by doubling,
// and zero doubled stays zero.
constexpr size_t kIpsEmptySourceCapacity = 4096;
constexpr size_t kBpsNumberMaxBytes = 10;
constexpr uint8_t kBpsNumberEnd = 0x80;
constexpr uint8_t kBpsNumberBits = 0x7F;

bool has_magic(const uint8_t* data, size_t size, const char* magic, size_t n)
{
    return data != nullptr && size >= n && std::memcmp(data, magic, n) == 0;
}

// A null source passes when its length is 0; a null patch or out pointer does not.
bool bad_args(const uint8_t* src, size_t src_len, const uint8_t* patch, uint8_t** out, size_t* out_len)
{
    return out == nullptr || out_len == nullptr || (src == nullptr && src_len != 0) || patch == nullptr;
}

// The IPS output: a copy of the source that grows (doubling) when a record writes past its end;
// the gap between the old end and a record is zero-filled.
struct Grow {
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;

    // Makes bytes 0 to end - 1 part of the output. With size and capacity both 100, reach(250)
    // doubles the capacity to 200 and then 400, zeroes bytes 100 to 249 and sets the size to 250.
    // On failure data still points to the old block, so the caller can free it.
    bool reach(size_t end)
    {
        if (end > capacity) {
            size_t cap = capacity;
            while (cap < end) {
                if (cap > SIZE_MAX / 2)
                    return false;
                cap *= 2;
            }
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, cap));
            if (grown == nullptr)
                return false;
            data = grown;
            capacity = cap;
        }
        if (end > size) {
            std::memset(data + size, 0, end - size);
            size = end;
        }
        return true;
    }
};

int fail(uint8_t* buffer)
{
    std::free(buffer);
    return 0;
}

// Reads one BPS number; false when it overflows 64 bits, runs longer than 10 bytes or reaches `end`.
bool bps_number(const uint8_t* patch, size_t* pos, size_t end, uint64_t* value)
{
    // Seven bits per byte, lowest group first, with the high bit marking the last byte. Each
    // further byte also adds its place value, so no number has two encodings: 0x85 is 5, 0x00 0x80
    // is 128 and 0x00 0x81 is 256.
    uint64_t v = 0, shift = 1;
    for (size_t n = 0; n < kBpsNumberMaxBytes; ++n) {
        if (*pos >= end)
            return false;
        const uint8_t byte = patch[(*pos)++];
        const uint64_t part = uint64_t(byte & kBpsNumberBits);
        if (part != 0 && shift > UINT64_MAX / part)
            return false;
        if (v > UINT64_MAX - part * shift)
            return false;
        v += part * shift;
        if (byte & kBpsNumberEnd) {
            *value = v;
            return true;
        }
        if (shift > UINT64_MAX / 128)
            return false;
        shift *= 128;
        if (v > UINT64_MAX - shift)
            return false;
        v += shift;
    }
    return false;
}

// Moves a copy position by a signed BPS offset; false on overflow or a negative position.
bool bps_move(uint64_t* position, uint64_t encoded)
{
    // The lowest bit is the sign and the rest the distance: 6 moves forward 3, 7 moves back 3.
    const uint64_t magnitude = encoded >> 1;
    if (encoded & 1) {
        if (magnitude > *position)
            return false;
        *position -= magnitude;
    } else {
        if (*position > UINT64_MAX - magnitude)
            return false;
        *position += magnitude;
    }
    return true;
}

}  // namespace

int ips_detect_format(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kBpsMagicBytes)
        return kPatchUnknown;
    if (has_magic(data, size, "PATCH", kIpsMagicBytes))
        return kPatchIps;
    if (has_magic(data, size, "IPS32", kIpsMagicBytes))
        return kPatchIps32;
    if (has_magic(data, size, "BPS1", kBpsMagicBytes))
        return kPatchBps;
    return kPatchUnknown;
}

int ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
              size_t* out_len)
{
    if (bad_args(src, src_len, patch, out, out_len) || patch_len <= 4)
        return 0;
    const int format = ips_detect_format(patch, patch_len);
    if (format != kPatchIps && format != kPatchIps32)
        return 0;
    // Both variants share one loop and differ only in offset width and terminator.
    const size_t width = format == kPatchIps ? 3 : 4;
    const char* terminator = format == kPatchIps ? "EOF" : "EEOF";
    const size_t terminator_len = std::strlen(terminator);
    if (patch_len < kIpsMagicBytes + width)
        return 0;

    Grow g;
    g.capacity = src_len != 0 ? src_len : kIpsEmptySourceCapacity;
    g.data = static_cast<uint8_t*>(std::malloc(g.capacity));
    if (g.data == nullptr)
        return 0;
    if (src_len != 0)
        std::memcpy(g.data, src, src_len);
    g.size = src_len;

    size_t pos = kIpsMagicBytes;
    while (pos + width <= patch_len) {
        // Tested before the offset is read, since the terminator sits where an offset would: in
        // IPS, a record at offset 0x454F46 reads as the end.
        if (pos + terminator_len <= patch_len && std::memcmp(patch + pos, terminator, terminator_len) == 0)
            break;
        const size_t offset = size_t(platform::be_get_uint(patch + pos, width));
        pos += width;
        if (pos + 2 > patch_len)
            return fail(g.data);
        const size_t size = size_t(platform::be_get_uint(patch + pos, 2));
        pos += 2;
        if (size != 0) {
            if (size > patch_len - pos || !g.reach(offset + size))
                return fail(g.data);
            std::memcpy(g.data + offset, patch + pos, size);
            pos += size;
        } else {
            // A size of 0 marks a run: two bytes of length and one fill byte follow, so 00 00 00
            // 10 FF writes sixteen 0xFF bytes.
            if (pos + 3 > patch_len)
                return fail(g.data);
            const size_t run = size_t(platform::be_get_uint(patch + pos, 2));
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!g.reach(offset + run))
                return fail(g.data);
            std::memset(g.data + offset, fill, run);
        }
    }
    *out = g.data;
    *out_len = g.size;
    return 1;
}

int bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
              size_t* out_len)
{
    if (bad_args(src, src_len, patch, out, out_len) || patch_len < kBpsMinPatch ||
        !has_magic(patch, patch_len, "BPS1", kBpsMagicBytes))
        return 0;
    const size_t footer = patch_len - kBpsFooterBytes;
    const uint32_t want_source = platform::le_get_u32(patch + footer);
    const uint32_t want_target = platform::le_get_u32(patch + footer + 4);
    const uint32_t want_patch = platform::le_get_u32(patch + footer + 8);
    // The patch's own CRC covers everything but its last four bytes. With both checks first, a
    // damaged patch or the wrong source is refused before a target is allocated.
    if (keelui_crc32_compute(patch, patch_len - 4) != want_patch || keelui_crc32_compute(src, src_len) != want_source)
        return 0;

    size_t pos = kBpsMagicBytes;
    uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    if (!bps_number(patch, &pos, footer, &source_size) || !bps_number(patch, &pos, footer, &target_size) ||
        !bps_number(patch, &pos, footer, &metadata_size))
        return 0;
    if (source_size != src_len || metadata_size > footer - pos || target_size > SIZE_MAX)
        return 0;
    pos += size_t(metadata_size);

    // malloc(0) may return null, which would look like a failure, so an empty target gets one
    // byte.
    uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size != 0 ? size_t(target_size) : 1));
    if (target == nullptr)
        return 0;
    // Source and target copies each keep their own position across actions; an offset counts from
    // where the last copy of that kind ended.
    uint64_t written = 0, source_rel = 0, target_rel = 0;
    while (written < target_size) {
        uint64_t action = 0;
        if (!bps_number(patch, &pos, footer, &action))
            return fail(target);
        // The low two bits choose the mode and the rest is the length minus 1: action 13 is mode 1
        // with 4 bytes.
        const unsigned mode = unsigned(action & 3);
        const uint64_t length = (action >> 2) + 1;
        // Keeps written at or below target_size, so the subtraction cannot wrap and no mode writes
        // past the buffer.
        if (length > target_size - written)
            return fail(target);
        if (mode == 0) {  // source read: the source's bytes at the write position
            if (written + length > src_len)
                return fail(target);
            std::memcpy(target + written, src + written, size_t(length));
        } else if (mode == 1) {  // target read: bytes that follow in the patch
            if (length > footer - pos)
                return fail(target);
            std::memcpy(target + written, patch + pos, size_t(length));
            pos += size_t(length);
        } else {
            uint64_t encoded = 0;
            if (!bps_number(patch, &pos, footer, &encoded))
                return fail(target);
            uint64_t* from = mode == 2 ? &source_rel : &target_rel;
            if (!bps_move(from, encoded))
                return fail(target);
            // Byte by byte: a target copy trailing the write position repeats what it just wrote.
            for (uint64_t i = 0; i < length; ++i) {
                if (mode == 2) {
                    if (*from >= src_len)
                        return fail(target);
                    target[written++] = src[(*from)++];
                } else {
                    // With written at 4 and the copy position at 3, a length of 5 repeats byte 3
                    // five times. Reading at or past written would take bytes not yet set.
                    if (*from >= written)
                        return fail(target);
                    target[written++] = target[(*from)++];
                }
            }
            // The copy loop has already advanced written, so the shared addition below must be
            // skipped.
            continue;
        }
        written += length;
    }
    // The actions must end exactly at the footer; leftover bytes fail the patch even when the
    // target is complete.
    if (pos != footer || keelui_crc32_compute(target, size_t(target_size)) != want_target)
        return fail(target);
    *out = target;
    *out_len = size_t(target_size);
    return 1;
}

int rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len)
{
    if (ips_detect_format(patch, patch_len) == kPatchBps)
        return bps_apply(src, src_len, patch, patch_len, out, out_len);
    return ips_apply(src, src_len, patch, patch_len, out, out_len);
}
