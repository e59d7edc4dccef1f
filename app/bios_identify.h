// BIOS identification: a file is a registered image when its size and CRC-32 match an entry of the
// compiled-in registry; and the model-token look-up of sibling files ("scph-1001.bin" is model 1001).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/core/psx_bios_backend.h"

// CRC-32 of the retail SCPH-1001 image (512 KiB), recognised when the registry is empty.
inline constexpr uint32_t kRetailReferenceCrc32 = 0x37157331u;

// The registry entry whose image the file is (same size and CRC-32), or null. The outputs, when
// given, receive the file's CRC-32 and length once the file could be read.
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_result,
                                            uint64_t* size_result);

// "NAME (512 KB), ..." for the images a player may choose; "(this build ships its own BIOS)" when
// there are none.
std::string bios_accepted_images();

// True when the file is a registered image and its backend is now active; otherwise the player is
// told ("BIOS Mismatch", with the file's size and CRC-32) and the result is false.
bool validate_bios_for_launch(const std::filesystem::path& path);

namespace CorvaneV4 {

// The file name without extension, after its last '-', in upper case ("scph-1001.bin" -> "1001").
std::string bios_model_token(const std::filesystem::path& path);
// The path itself when it exists; else a .bin/.rom file with the same model token in its folder or
// in the folder's "bios" folder; else the path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace CorvaneV4
