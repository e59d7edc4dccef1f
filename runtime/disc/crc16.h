// CRC-16/CCITT (polynomial 0x1021, most significant bit first, no reflection, no final XOR): the
// checksum of compressed disc images' hunks and hunk maps (register starting at 0xFFFF) and of the
// sub-channel Q record (starting at 0, stored complemented).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kCrc16CcittInitial = 0xFFFF;

// Advances the CRC register over `size` bytes.
uint16_t crc16_ccitt_update(uint16_t crc, const void* data, size_t size);
