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

// Copies `size` bytes from `src` to `dst` (the blocks do not overlap) and advances the CRC register
// over them, as crc32_update would: where the processor folds 64-byte registers the copy goes out in
// streaming stores, made from the loads the CRC takes anyway, for a copy no one reads again soon.
uint32_t crc32_update_copy_streaming(uint32_t crc, void* dst, const void* src, size_t size);
// Whether that copy runs the CRC in its own loads and stores (and costs about what a streaming copy
// does); where it is not, it copies first and runs the CRC as a second pass.
bool crc32_copy_is_fused();
