// The PNG writer the debug server's image commands share: 8-bit RGB, one IDAT of stored
// (uncompressed) deflate blocks, so it needs no compressor and is byte-exact and fast.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The PNG file of `height` rows of `width` × 3 bytes.
std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height);
// Writes it through a temporary file and a rename; false with the reason on failure.
bool png_write_rgb(const std::filesystem::path& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                   std::string* error);
