// Fill rate of the software rasteriser: a 320 x 240 screen tiled with textured, gouraud-shaded
// triangles (4-bit CLUT texture, texels about 1:1) or with untextured gouraud-shaded ones, two per
// square tile of 16 or 80 pixels, at 1x and at scale 4. Pixels counted are 1x screen pixels; at
// scale 4 each of them is also drawn as 16 hi-res pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/screen_pixels.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace {

constexpr uint16_t PAGE_4BIT = 5;  // x 320, 4-bit
constexpr uint16_t CLUT_X = 0;
constexpr uint16_t CLUT_Y = 500;

void paint_texture(std::vector<uint16_t>& vram)
{
    for (int v = 0; v < 256; ++v)
        for (int x = 0; x < 64; ++x)
            vram[v * 1024 + 320 + x] = uint16_t((x * 0x2351 + v * 0x1F3B) ^ 0x5A5A);
    for (int i = 0; i < 16; ++i)
        vram[CLUT_Y * 1024 + CLUT_X + i] = uint16_t(i == 0 ? 0 : 0x0842 * i + 0x0401);
}

uint32_t shade(int x, int y) { return uint32_t((x * 3) & 0xFF) | uint32_t(((y * 5) & 0xFF) << 8) | 0x800000u; }

// Colour of a vertex as a 15-bit pixel, for the untextured triangles.
uint16_t shade15(int x, int y) { return uint16_t(((x * 3) >> 3 & 0x1F) | (((y * 5) >> 3 & 0x1F) << 5) | (0x10 << 10)); }

// The screen tiled with two triangles per tile; textured selects shaded textured triangles over
// plain gouraud-shaded ones.
void draw_screen(int tile, bool textured)
{
    for (int ty = 0; ty < SCREEN_H; ty += tile)
        for (int tx = 0; tx < SCREEN_W; tx += tile) {
            const int x0 = tx, y0 = ty, x1 = tx + tile, y1 = ty + tile;
            if (!textured) {
                sw_draw_gouraud_triangle(x0, y0, shade15(x0, y0), x1, y0, shade15(x1, y0), x0, y1, shade15(x0, y1));
                sw_draw_gouraud_triangle(x1, y0, shade15(x1, y0), x1, y1, shade15(x1, y1), x0, y1, shade15(x0, y1));
                continue;
            }
            const int u0 = (tx * 3) & 0x7F, v0 = (ty * 2) & 0x7F, u1 = u0 + tile, v1 = v0 + tile;
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, shade(x0, y0), x1, y0, u1, v0, shade(x1, y0), x0, y1,
                                             u0, v1, shade(x0, y1), CLUT_X, CLUT_Y, PAGE_4BIT, 0);
            sw_draw_shaded_textured_triangle(x1, y0, u1, v0, shade(x1, y0), x1, y1, u1, v1, shade(x1, y1), x0, y1,
                                             u0, v1, shade(x0, y1), CLUT_X, CLUT_Y, PAGE_4BIT, 0);
        }
}

void run_screens(benchmark::State& state, bool textured)
{
    std::vector<uint16_t> vram(1024 * 512, 0);
    sw_renderer_init(vram.data());
    sw_renderer_set_scale(int(state.range(0)));
    const int tile = int(state.range(1));
    paint_texture(vram);
    for (auto _ : state) {
        draw_screen(tile, textured);
        benchmark::DoNotOptimize(vram.data());
    }
    count_screen_pixels(state);
    sw_renderer_set_scale(1);
}

void BM_ShadedTexturedTriangles(benchmark::State& state) { run_screens(state, true); }
void BM_GouraudTriangles(benchmark::State& state) { run_screens(state, false); }

BENCHMARK(BM_ShadedTexturedTriangles)
    ->ArgNames({"scale", "tile"})
    ->ArgsProduct({{1, 4}, {16, 80}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GouraudTriangles)
    ->ArgNames({"scale", "tile"})
    ->ArgsProduct({{1, 4}, {16, 80}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
