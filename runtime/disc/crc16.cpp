#include "runtime/disc/crc16.h"

#include <array>

namespace {

constexpr uint16_t kCrc16Polynomial = 0x1021;

constexpr std::array<uint16_t, 256> crc16_build_table()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t c = uint16_t(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ kCrc16Polynomial) : uint16_t(c << 1);
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = crc16_build_table();

}  // namespace

uint16_t crc16_ccitt_update(uint16_t crc, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size-- > 0)
        crc = uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ *p++) & 0xFF]);
    return crc;
}
