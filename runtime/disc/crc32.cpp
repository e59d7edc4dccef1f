#include "runtime/disc/crc32.h"

#include <zlib.h>

#include <climits>

uint32_t crc32_update(uint32_t crc, const void* data, size_t size)
{
    // zlib's crc32 takes and returns the finished value, the complement of the running register.
    const auto* p = static_cast<const Bytef*>(data);
    uLong value = ~crc & 0xFFFFFFFFu;
    while (size > 0) {
        const uInt chunk = size > UINT_MAX ? UINT_MAX : uInt(size);
        value = crc32(value, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return ~uint32_t(value);
}

uint32_t crc32_compute(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
