// The mods folder of the mods fuzz targets and their seed writer: a stock disc of Mode 2 sectors
// (one of them Form 2) beside it, an overlay payload file, the head of the manifest the disc-patch
// target completes with its input, and an installed package whose features, options and resources a
// state file can name.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/fuzz_input_file.h"

namespace corvane_fuzz {

inline constexpr uint32_t kStockSectors = 8;
inline constexpr uint32_t kStockRawSector = 2352;
inline constexpr uint32_t kStockForm2Sector = 3;
inline constexpr uint8_t kStockForm2 = 0x20;
inline constexpr const char* kPatchPackage = "packages/p/1.0.0";
inline constexpr const char* kOverlayPayload = "over.bin";
inline constexpr const char* kManifestHead = "format_version = 5\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n";

// Byte k of raw sector lba: a pattern, with the mode byte 2 and the sector's submode.
inline uint8_t stock_byte(uint32_t lba, uint32_t k)
{
    if (k == 15)
        return 2;
    if (k == 18)
        return lba == kStockForm2Sector ? kStockForm2 : 0;
    return uint8_t(lba * 31 + k * 7 + (k >> 8));
}

inline std::string stock_disc()
{
    std::string bytes(size_t(kStockSectors) * kStockRawSector, '\0');
    for (uint32_t lba = 0; lba < kStockSectors; ++lba)
        for (uint32_t k = 0; k < kStockRawSector; ++k)
            bytes[size_t(lba) * kStockRawSector + k] = char(stock_byte(lba, k));
    return bytes;
}

inline std::string overlay_payload()
{
    std::string payload(3000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = char(0x40 + i % 50);
    return payload;
}

inline const char kStatePackage[] = R"(format_version = 5
id = "m"
version = "1.0.0"
name = "m"
[[target]]
game_id = "*"
[[feature]]
id = "f"
name = "F"
default_enabled = true
[[feature]]
id = "g"
name = "G"
default_enabled = false
[[option]]
feature = "f"
id = "n"
label = "N"
type = "integer"
min = 0
max = 255
default = 3
[[option]]
feature = "g"
id = "b"
label = "B"
type = "boolean"
[[resource]]
feature = "f"
id = "art"
label = "Art"
)";

inline bool write_file(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return write_input(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace corvane_fuzz
