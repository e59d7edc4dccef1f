#include "runtime/disc/crc32.h"

#include <atomic>

#include "platform/byte_io.h"

namespace {

constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr int kSlices = 8;

// Row 0 is the byte table; row k continues row k-1 by one more zero byte (slicing-by-8).
uint32_t s_crc32_slices[kSlices][256];
std::atomic<bool> s_crc32_ready{false};

void crc32_build_tables()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ kCrc32Polynomial : c >> 1;
        s_crc32_slices[0][n] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (int n = 0; n < 256; ++n) {
            const uint32_t prev = s_crc32_slices[k - 1][n];
            s_crc32_slices[k][n] = (prev >> 8) ^ s_crc32_slices[0][prev & 0xFF];
        }
    // Concurrent first callers write identical values, so a plain release flag is enough.
    s_crc32_ready.store(true, std::memory_order_release);
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size)
{
    if (!s_crc32_ready.load(std::memory_order_acquire))
        crc32_build_tables();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = s_crc32_slices;
    while (size >= 8) {
        const uint32_t lo = platform::le_get_u32(p) ^ crc;
        const uint32_t hi = platform::le_get_u32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void* data, size_t size)
{
    return ~crc32_update(0xFFFFFFFFu, data, size);
}
