/*
 * Reads the picture the GPU displays now pixel by pixel, compresses it with zlib and wraps it as
 * an 8-bit RGB PNG. All chunks are built in memory and written in one call at the end, so a failed
 * compression returns before any file is touched.
 */
#include "tests/demo_program/screenshot.h"

#include <zlib.h>

#include <vector>

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "runtime/disc/crc32.h"
#include "runtime/gpu/gpu.h"

namespace demo_test {
namespace {

inline constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr uint8_t kBitDepth = 8;
inline constexpr uint8_t kColourRgb = 2;
inline constexpr uint8_t kFilterNone = 0;

void put_be32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(v >> shift));
}

void put_chunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data)
{
    put_be32(out, uint32_t(data.size()));
    // The length counts the data alone, but the CRC covers type and data together, so the two are
    // joined in one buffer first.
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out->insert(out->end(), typed.begin(), typed.end());
    put_be32(out, crc32_compute(typed.data(), typed.size()));
}

}  // namespace

bool write_display_png(const std::filesystem::path& path, std::string* error)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    std::vector<uint8_t> rows;
    for (int y = 0; y < d.height; ++y) {
        // A PNG row starts with its filter byte, so 320 pixels take 1 + 320 * 3 = 961 bytes.
        rows.push_back(kFilterNone);
        for (int x = 0; x < d.width; ++x) {
            uint8_t rgb[3];
            gpu_display_pixel_rgb(&d, x, y, &rgb[0], &rgb[1], &rgb[2]);
            rows.insert(rows.end(), rgb, rgb + 3);
        }
    }
    uLongf packed_size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress(packed.data(), &packed_size, rows.data(), uLong(rows.size())) != Z_OK) {
        *error = "the picture did not compress";
        return false;
    }
    // compress() has lowered packed_size from the worst-case bound to the real length; without
    // this cut the IDAT chunk would carry unused bytes at its end.
    packed.resize(packed_size);

    std::vector<uint8_t> header;
    put_be32(&header, uint32_t(d.width));
    put_be32(&header, uint32_t(d.height));
    header.insert(header.end(), {kBitDepth, kColourRgb, 0, 0, 0});
    std::vector<uint8_t> png(kPngSignature, kPngSignature + sizeof kPngSignature);
    put_chunk(&png, "IHDR", header);
    put_chunk(&png, "IDAT", packed);
    put_chunk(&png, "IEND", {});
    return platform::write_file_atomic(path, png.data(), png.size(), error);
}

}  // namespace demo_test
