// The cube's texture: a framed tile with a diagonal band and a checker in its middle, in colours
// that read well when the GTE's lighting darkens them.
#include "demo/program/assets/demo_assets.h"

#include "platform/byte_io.h"

namespace demo_assets {
namespace {

inline constexpr uint32_t kBorder = 4;
inline constexpr uint32_t kBandWidth = 10;
inline constexpr uint32_t kCheckerCell = 8;

uint16_t rgb15(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)); }

uint16_t texel(uint32_t x, uint32_t y)
{
    const uint32_t last = kTextureSize - 1;
    if (x < kBorder || y < kBorder || x > last - kBorder || y > last - kBorder)
        return rgb15(240, 200, 64);
    if (x + y >= last - kBandWidth / 2 && x + y <= last + kBandWidth / 2)
        return rgb15(230, 80, 40);
    const bool dark = ((x / kCheckerCell) ^ (y / kCheckerCell)) & 1u;
    return dark ? rgb15(40, 120, 200) : rgb15(200, 230, 255);
}

}  // namespace

std::vector<uint8_t> texture_file()
{
    std::vector<uint8_t> out(8 + kTextureSize * kTextureSize * 2);
    platform::le_put_u32(out.data(), kTextureSize);
    platform::le_put_u32(out.data() + 4, kTextureSize);
    uint8_t* at = out.data() + 8;
    for (uint32_t y = 0; y < kTextureSize; ++y) {
        for (uint32_t x = 0; x < kTextureSize; ++x, at += 2)
            platform::le_put_u16(at, texel(x, y));
    }
    return out;
}

}  // namespace demo_assets
