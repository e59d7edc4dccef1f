// Whole scenes kept as CRC-32 digests of VRAM (and of the hi-res buffer), so any change to a
// rasterisation rule shows up as a changed picture.
#include "tests/gpu/software/sw_fixture.h"

#include "platform/byte_io.h"
#include "runtime/disc/crc32.h"
#include "runtime/gpu/software/sw_internal.h"

namespace {

uint32_t digest(const uint16_t* pixels, size_t n)
{
    std::vector<uint8_t> bytes(n * 2);
    for (size_t i = 0; i < n; ++i)
        platform::le_put_u16(&bytes[i * 2], pixels[i]);
    return crc32_compute(bytes.data(), bytes.size());
}

// A texture area: a 15-bit page at x 64, a 4-bit page at x 128 with its CLUT on row 480, and an
// 8-bit page at x 192 with its CLUT on row 481.
void paint_textures(std::vector<uint16_t>& vram)
{
    for (int v = 0; v < 64; ++v)
        for (int x = 0; x < 64; ++x) {
            vram[v * VRAM_W + 64 + x] = uint16_t(((x * 7 + v * 3) & 0x7FFF) | ((x ^ v) & 8 ? 0x8000 : 0));
            vram[v * VRAM_W + 128 + x] = uint16_t((x * 0x1357 + v * 0x0F0F) & 0xFFFF);
            vram[v * VRAM_W + 192 + x] = uint16_t((x * 0x0101 + v * 0x2F11) & 0xFFFF);
        }
    for (int i = 0; i < 256; ++i) {
        vram[480 * VRAM_W + 256 + i] = uint16_t(i < 16 ? (i == 0 ? 0 : 0x1084 * (i % 8) + i) : 0);
        vram[481 * VRAM_W + 256 + i] = uint16_t((i * 0x0123) & 0xFFFF);
    }
}

void untextured_scene()
{
    sw_draw_flat_triangle(10, 10, 200, 30, 60, 180, 0x7C1F);
    sw_draw_gouraud_triangle(300, 5, 0x001F, 500, 90, 0x03E0, 320, 200, 0x7C00);
    sw_set_semi_transparency(1, 0);
    sw_draw_gouraud_triangle(40, 40, 0x7FFF, 400, 60, 0x0000, 100, 150, 0x4210);
    sw_set_semi_transparency(1, 2);
    sw_draw_flat_triangle(0, 100, 300, 120, 150, 250, 0x2108);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(600, 20, 50, 40, 0x3DEF);
    sw_set_mask_bits(0, 1);
    sw_draw_flat_triangle(590, 10, 700, 30, 610, 90, 0x0010);
    sw_set_mask_bits(0, 0);
    sw_set_draw_area(700, 100, 900, 300);
    sw_draw_gouraud_triangle(650, 80, 0x7FFF, 950, 150, 0x0C63, 720, 350, 0x5294);
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_shaded_line(10, 300, 0x001F, 400, 350, 0x7C00);
    sw_draw_line(400, 300, 10, 500, 0x03E0);
    sw_fill_rect(1000, 490, 48, 40, 0x1111);
}

void textured_scene()
{
    sw_set_color_modulation(0x80, 0x80, 0x80, 0);
    sw_draw_textured_triangle(300, 300, 0, 0, 420, 310, 63, 5, 330, 420, 10, 63, 0, 0, 1 | (2 << 7));
    sw_set_semi_transparency(1, 1);
    sw_draw_shaded_textured_triangle(450, 280, 0, 0, 0x2040F0, 620, 300, 200, 20, 0x80FF20, 470, 470, 30, 60,
                                     0xFFFFFF, 256, 480, 2, 0);
    sw_set_semi_transparency(0, 0);
    sw_set_texture_window(3 | (1 << 5) | (1 << 10));
    sw_set_color_modulation(0xF0, 0x40, 0x90, 0);
    sw_draw_textured_triangle(640, 300, 0, 0, 800, 320, 120, 0, 650, 480, 0, 100, 256, 481, 3 | (1 << 7));
    sw_set_texture_window(0);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
    sw_draw_shaded_textured_triangle(820, 300, 0, 0, 0x808080, 1000, 330, 63, 0, 0x404040, 840, 500, 0, 63,
                                     0xC0C0C0, 0, 0, 1 | (2 << 7), 0);
    sw_draw_textured_rect(10, 400, 70, 40, 230, 0, 256, 480, 2);
    sw_draw_textured_rect_scaled(100, 400, 90, 50, 0, 0, 40, 30, 0, 0, 1 | (2 << 7));
}

void filtered_scene()
{
    sw_set_texture_filter(1);
    sw_draw_textured_rect(10, 300, 60, 40, 0, 0, 0, 0, 1 | (2 << 7));
    sw_draw_textured_rect_scaled(100, 300, 100, 80, 0, 0, 32, 32, 256, 480, 2);
    sw_draw_shaded_textured_triangle(250, 300, 0, 0, 0x808080, 400, 300, 63, 0, 0x808080, 250, 450, 0, 63,
                                     0x808080, 0, 0, 1 | (2 << 7), 0);
    sw_set_texture_filter(0);
}

TEST_F(SwRaster, GoldenScenes)
{
    paint_textures(vram);
    untextured_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 2384631210u) << "untextured";
    textured_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 568454928u) << "textured";
    filtered_scene();
    EXPECT_EQ(digest(vram.data(), vram.size()), 1520066136u) << "filtered";
}

TEST_F(SwRaster, GoldenScenesAtScaleThree)
{
    sw_renderer_set_scale(3);
    paint_textures(vram);
    sw_vram_transfer_in(0, 0, VRAM_W, VRAM_H, vram.data());
    untextured_scene();
    textured_scene();
    filtered_scene();
    EXPECT_EQ(digest(g_hr, size_t(g_hr_w) * g_hr_h), 700362885u) << "hi-res";
}

}  // namespace
