/*
 * Builds a whole PNG in memory from packed RGB rows and passes the bytes to an atomic file write.
 * The encoder emits signature, IHDR, IDAT and IEND in that order; put_chunk frames each chunk and
 * put_be32 writes the big-endian numbers. The pixels travel in a zlib stream of stored blocks.
 */
#include "runtime/diag/debug_png.h"

#include <algorithm>
#include <cstring>

#include "platform/atomic_file.h"
#include "runtime/disc/crc32.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourRgb = 2;
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr size_t kStoredBlockMax = 65535;
constexpr uint8_t kStoredFinal = 1;
constexpr uint8_t kStoredMore = 0;
constexpr uint32_t kAdlerMod = 65521;
constexpr uint32_t kBytesPerPixel = 3;

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    put_be32(out, uint32_t(data.size()));
    // Taken after the length field, because the CRC covers the chunk's type and data but not its
    // length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_compute(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png(kSignature, kSignature + sizeof kSignature);
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {kBitDepth, kColourRgb, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);

    // The raw image: each row led by filter byte 0.
    const size_t row = size_t(width) * kBytesPerPixel;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + y * row, rgb + (y + 1) * row);
    }
    std::vector<uint8_t> idat(kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    // 320 × 240 pixels give 240 × 961 = 230640 raw bytes: three full blocks and a final one of
    // 34035. With no rows the body still runs once and emits the empty final block that the stream
    // needs.
    size_t pos = 0;
    do {
        const size_t n = std::min(kStoredBlockMax, raw.size() - pos);
        idat.push_back(pos + n == raw.size() ? kStoredFinal : kStoredMore);
        // The block length goes low byte first, then its ones' complement, unlike the chunk
        // fields.
        idat.push_back(uint8_t(n));
        idat.push_back(uint8_t(n >> 8));
        idat.push_back(uint8_t(~n));
        idat.push_back(uint8_t(~n >> 8));
        idat.insert(idat.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes, filter bytes included. Reducing at every step keeps both
    // sums below 65521, so each fits its 16-bit half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % kAdlerMod;
        b = (b + a) % kAdlerMod;
    }
    put_be32(idat, (b << 16) | a);
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", {});
    return png;
}

bool png_write_rgb(const std::filesystem::path& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                   std::string* error)
{
    const std::vector<uint8_t> png = png_encode_rgb(rgb, width, height);
    return platform::write_file_atomic(path, png.data(), png.size(), error);
}
