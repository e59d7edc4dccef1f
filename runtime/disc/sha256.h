// SHA-256 (FIPS 180-4): the disc's table-of-contents fingerprint and the mod subsystem's hashes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPsxSha256DigestSize = 32;
inline constexpr size_t kPsxSha256BlockSize = 64;

struct PsxSha256Ctx {
    uint32_t state[8];
    uint64_t total;                        // bytes absorbed so far
    uint8_t buffer[kPsxSha256BlockSize];   // a partial block
    uint64_t fill;                         // bytes held in buffer, 0 to 63 between calls
};

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t size);
// Pads, compresses and writes the 32-byte digest. The context must be initialised again before reuse.
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[kPsxSha256DigestSize]);
void psx_sha256_compute(const void* data, size_t size, uint8_t out[kPsxSha256DigestSize]);
