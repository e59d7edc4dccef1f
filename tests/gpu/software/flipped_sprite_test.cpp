// Flipped textured rectangles through the GPU core onto the software rasteriser: with GP0(E1) bit 12
// column i of the sprite shows texel u + 1 - i, as the console draws mirrored sprites; with bit 13 row j
// shows texel v - j. Every size of rectangle, both flips alone and together, and texel coordinates
// that wrap at the page's edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"

namespace {

// A 15-bit texture page at VRAM x 512, each texel naming its own (u, v): never 0 (transparent), bit 15
// clear.
inline constexpr int kPageX = 512;
inline constexpr uint32_t kPage15 = (kPageX / 64) | (2u << 7);
inline constexpr int kPageSide = 256;
inline constexpr uint32_t kFlipX = 1u << 12, kFlipY = 1u << 13;
inline constexpr int kSpriteX = 20, kSpriteY = 300;

uint16_t texel(int u, int v) { return uint16_t(1 + (u & 0xFF) + 256 * (v & 0x3F)); }

uint32_t xy(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }

void gp0(const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

class FlippedSprite : public ::testing::Test {
protected:
    void SetUp() override
    {
        gr_set_backend(GR_SOFTWARE);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u, 0xE6000000u});
        gp0({0xA0000000u, xy(kPageX, 0), xy(kPageSide, kPageSide)});
        for (int v = 0; v < kPageSide; ++v)
            for (int u = 0; u < kPageSide; u += 2)
                gpu_write_gp0(texel(u, v) | uint32_t(texel(u + 1, v)) << 16);
    }

    static uint16_t pixel(int x, int y) { return gpu_get_vram()[y * GPU_VRAM_WIDTH + x]; }
};

struct Case {
    const char* name;
    uint32_t flips;
    uint32_t opcode;  // raw textured rectangle: variable (0x65), 1x1 (0x6D), 8x8 (0x75) or 16x16 (0x7D)
    int u, v, w, h;
};

TEST_F(FlippedSprite, EachColumnAndRowShowsTheTexelTheConsoleDraws)
{
    const Case cases[] = {
        {"no flip", 0, 0x65, 40, 50, 24, 12},
        {"x flip, even u", kFlipX, 0x65, 40, 50, 24, 12},
        {"x flip, odd u", kFlipX, 0x65, 41, 50, 24, 12},
        {"y flip", kFlipY, 0x65, 40, 50, 24, 12},
        {"both flips", kFlipX | kFlipY, 0x65, 40, 50, 24, 12},
        {"x flip wrapping below u 0", kFlipX, 0x65, 5, 30, 16, 4},
        {"x flip from the page's last column", kFlipX, 0x65, 255, 30, 8, 4},
        {"y flip wrapping below v 0", kFlipY, 0x65, 40, 3, 8, 8},
        {"16x16 flipped", kFlipX | kFlipY, 0x7D, 100, 40, 16, 16},
        {"8x8 flipped in x", kFlipX, 0x75, 64, 20, 8, 8},
        {"1x1 flipped in x", kFlipX, 0x6D, 64, 20, 1, 1},
    };
    for (const Case& c : cases) {
        gp0({0x02000000u, xy(0, kSpriteY), xy(128, 32)});  // clear the sprite's area
        gp0({0xE1000000u | kPage15 | c.flips});
        std::vector<uint32_t> packet = {c.opcode << 24, xy(kSpriteX, kSpriteY), uint32_t(c.u | c.v << 8)};
        if (c.opcode == 0x65)
            packet.push_back(xy(c.w, c.h));
        gp0(packet);
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                const int u = (c.flips & kFlipX) ? c.u + 1 - i : c.u + i;
                const int v = (c.flips & kFlipY) ? c.v - j : c.v + j;
                ASSERT_EQ(pixel(kSpriteX + i, kSpriteY + j), texel(u, v)) << c.name << ": column " << i << ", row " << j;
            }
        EXPECT_EQ(pixel(kSpriteX + c.w, kSpriteY), 0) << c.name;
        EXPECT_EQ(pixel(kSpriteX, kSpriteY + c.h), 0) << c.name;
    }
}

}  // namespace
