// The picture the demo decodes with the MDEC at start and draws behind the cube: a sky gradient,
// a sun, rolling hills and a striped ground, encoded with the fixture MDEC encoder.
#include "demo/program/assets/demo_assets.h"

#include "platform/byte_io.h"
#include "tools/fixture/mdec_encoder.h"

namespace demo_assets {
namespace {

inline constexpr int kSunX = 230;
inline constexpr int kSunY = 70;
inline constexpr int kSunRadius = 28;
inline constexpr int kHorizon = 150;
inline constexpr int kHillPeriod = 96;
inline constexpr int kHillHeight = 24;
inline constexpr int kStripe = 12;
inline constexpr bool kDepth24 = false;

// The casts do not clamp, so callers must pass 0 to 255. The sky gradient in pixel() stays inside
// that: its lowest possible row, y = 149, gives 114, 154, 163.
void put_rgb(uint8_t* at, int r, int g, int b)
{
    at[0] = uint8_t(r);
    at[1] = uint8_t(g);
    at[2] = uint8_t(b);
}

void pixel(int x, int y, uint8_t* at)
{
    const int dx = x - kSunX;
    const int dy = y - kSunY;
    const int hill_phase = x % kHillPeriod;
    // A triangle wave sets the skyline: y = 150 at phase 0, 138 at phase 24 and the peak of 126 at
    // phase 48, then back down. The product is formed before the division because 24 / 48 alone
    // would be 0 in integers.
    const int hill = kHorizon - kHillHeight * (hill_phase < kHillPeriod / 2 ? hill_phase : kHillPeriod - hill_phase) /
                                    (kHillPeriod / 2);
    // The first match wins, so the order is the drawing order from front to back. The sun reaches
    // down to y = 98 and so never meets the hills.
    if (dx * dx + dy * dy <= kSunRadius * kSunRadius)
        put_rgb(at, 255, 220, 120);
    else if (y < hill)
        put_rgb(at, 40 + y / 2, 80 + y / 2, 200 - y / 4);
    else if (y < kHorizon)
        put_rgb(at, 40, 120, 60);
    else
        put_rgb(at, 60, ((y - kHorizon) / kStripe) % 2 ? 150 : 110, 50);
}

}  // namespace

std::vector<uint8_t> picture_rgb()
{
    std::vector<uint8_t> rgb(size_t(kPictureWidth) * kPictureHeight * 3);
    for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x)
            pixel(x, y, rgb.data() + (size_t(y) * kPictureWidth + x) * 3);
    }
    return rgb;
}

std::vector<uint8_t> picture_file()
{
    const std::vector<uint8_t> rgb = picture_rgb();
    const std::vector<uint8_t> quant = fixture::mdec_quant_table();
    const std::vector<int16_t> scale = fixture::mdec_scale_matrix();
    const std::vector<uint32_t> words = fixture::mdec_decode_command_words(
        fixture::mdec_encode_picture(rgb.data(), kPictureWidth, kPictureHeight, quant), kDepth24);

    std::vector<uint8_t> out;
    platform::ByteWriter w(out);
    w.u32(kPictureWidth);
    w.u32(kPictureHeight);
    w.u32(uint32_t(words.size()));
    // Pads the header to 16 bytes.
    w.u32(0);
    // The encoder was given one table for the whole picture, so the same bytes serve as the
    // luminance and the chrominance table.
    for (int half = 0; half < 2; ++half)
        w.bytes(quant.data(), quant.size());
    for (int16_t s : scale)
        w.u16(uint16_t(s));
    for (uint32_t word : words)
        w.u32(word);
    return out;
}

}  // namespace demo_assets
