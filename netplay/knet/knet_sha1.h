// SHA-1 (FIPS 180-4), for the WebSocket accept key.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t KNET_SHA1_BYTES = 20;

// The 20-byte digest of `length` bytes.
void knet_sha1(const void* data, size_t length, uint8_t out[KNET_SHA1_BYTES]);
