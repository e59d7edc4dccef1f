// The two forms of the SHA-256 compression function, exposed so tests can hold them to each other.
#pragma once

#include <cstdint>

void sha256_compress_scalar(uint32_t state[8], const uint8_t* block);
// Needs the x86 SHA extensions; call only when sha256_hw_available().
void sha256_compress_hw(uint32_t state[8], const uint8_t* block);
bool sha256_hw_available();
