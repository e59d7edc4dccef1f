/*
 * Computes the CRC eight bytes at a time from tables built at compile time, then finishes the last
 * zero to seven bytes singly.
 */
#include "runtime/disc/crc16.h"

#include <array>

namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;
constexpr int kSlices = 8;

// Row 0 is the byte table; row k is the register after a byte and k zero bytes (slicing-by-8).
using Crc16Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Crc16Tables crc16_build_tables()
{
    Crc16Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t c = uint16_t(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ kCrc16Polynomial) : uint16_t(c << 1);
        t[0][n] = c;
    }
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t n = 0; n < 256; ++n) {
            const uint16_t prev = t[size_t(k - 1)][n];
            // Feeding a zero byte shifts the register and XORs in the entry for its old high byte,
            // so row k follows from row k - 1.
            t[size_t(k)][n] = uint16_t((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr Crc16Tables kCrc16Tables = crc16_build_tables();

}  // namespace

uint16_t crc16_ccitt_update(uint16_t crc, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = kCrc16Tables;
    while (size >= kSlices) {
        // The 16-bit register overlaps only the first two bytes. p[0] has seven bytes after it,
        // hence row 7; p[7] has none, hence row 0.
        crc = uint16_t(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                       t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
        p += kSlices;
        size -= kSlices;
    }
    while (size-- > 0)
        crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *p++) & 0xFF]);
    return crc;
}
