// The launcher's media hashes (CRC-32, SHA-256, SHA-1) for ROM checks and patches, and the writer of
// a blank, formatted memory card.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t keelui_crc32_compute(const void* data, size_t size);
uint8_t* keelui_sha256_compute(const void* data, size_t size, uint8_t out[32]);
void keelui_sha1_compute(const void* data, size_t size, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a terminating zero.
void keelui_sha1_hex(const uint8_t digest[20], char out[41]);

inline constexpr size_t kBlankCardBytes = 131072;
// Lays out the blank card image (kBlankCardBytes bytes).
void keelui_memcard_blank_image(uint8_t* image);
// 0 when the whole blank image reached the file, -1 otherwise. The file is replaced through a
// temporary file and a rename, so a failed write never leaves a broken card.
int keelui_memcard_format_file(const char* path);
