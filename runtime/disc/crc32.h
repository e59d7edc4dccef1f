// The standard CRC-32 (reflected polynomial 0xEDB88320, as in zlib and ISO-HDLC), used for disc
// checksums, state digests, code checks and diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>

// Advances the CRC register over `size` bytes. No inversion on entry or exit: a running CRC starts
// at 0xFFFFFFFF, is passed from call to call, and the caller finishes it with a bitwise NOT.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);

// The register a CRC-32 starts from (its finished value is the register inverted).
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

// The finished CRC-32 of one buffer.
uint32_t crc32_compute(const void* data, size_t size);
