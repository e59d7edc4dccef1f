// Frames per second of the OpenGL renderer on a game-like scene: a texture upload, a 320 x 240
// screen cleared by a fill and tiled with gouraud-shaded textured triangles (4-bit CLUT texture,
// tiles of 16 pixels, 600 triangles), a few semi-transparent sprites and flat rectangles, then the
// present and a read of one pixel that waits for the GPU. At internal scale 1 and 4. Run it in a
// window: xvfb-run -a ./bench_gpu_opengl.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/opengl/gl_renderer.h"

namespace {

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;
constexpr int kTile = 16;
constexpr uint16_t kPage4 = 5;  // x 320, 4-bit
constexpr uint16_t kClutX = 0, kClutY = 500;
constexpr int kTexture = 64;

uint32_t shade(int x, int y) { return uint32_t((x * 3) & 0xFF) | uint32_t(((y * 5) & 0xFF) << 8) | 0x800000u; }

void draw_frame(const RenderBackend& b, const std::vector<uint16_t>& texture, int frame)
{
    b.vram_transfer_in(320, 0, kTexture, 256, texture.data());
    b.fill_rect(0, 0, kScreenW, kScreenH, 0x0421);
    for (int ty = 0; ty < kScreenH; ty += kTile)
        for (int tx = 0; tx < kScreenW; tx += kTile) {
            const int x0 = tx, y0 = ty, x1 = tx + kTile, y1 = ty + kTile;
            const int u0 = (tx * 3 + frame) & 0x7F, v0 = (ty * 2) & 0x7F, u1 = u0 + kTile, v1 = v0 + kTile;
            b.draw_shaded_textured_triangle(x0, y0, u0, v0, shade(x0, y0), x1, y0, u1, v0, shade(x1, y0), x0, y1, u0,
                                            v1, shade(x0, y1), kClutX, kClutY, kPage4, 0);
            b.draw_shaded_textured_triangle(x1, y0, u1, v0, shade(x1, y0), x1, y1, u1, v1, shade(x1, y1), x0, y1, u0,
                                            v1, shade(x0, y1), kClutX, kClutY, kPage4, 0);
        }
    b.set_semi_transparency(1, 0);
    for (int i = 0; i < 8; ++i) {
        b.draw_textured_rect(20 + 30 * i, 150, 32, 32, 0, 0, kClutX, kClutY, kPage4);
        b.draw_flat_rect(10 + 35 * i, 200, 24, 24, uint16_t(0x7C00 | i));
    }
    b.set_semi_transparency(0, 0);
}

void BM_GlFrame(benchmark::State& state)
{
    const int scale = int(state.range(0));
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("corvane bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640 * 2,
                                          480 * 2, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    std::vector<uint16_t> vram(1024 * 512, 0);
    const RenderBackend& b = *gl_backend_get();
    b.set_scale(scale);
    b.init(vram.data());
    gl_renderer_set_swap_interval(0);
    if (window == nullptr || gl_renderer_init_context(window) == 0) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<uint16_t> texture(size_t(kTexture) * 256);
    for (int v = 0; v < 256; ++v)
        for (int x = 0; x < kTexture; ++x)
            texture[size_t(v) * kTexture + x] = uint16_t((x * 0x2351 + v * 0x1F3B) ^ 0x5A5A);
    for (int i = 0; i < 16; ++i)
        b.vram_write(kClutX + i, kClutY, uint16_t(i == 0 ? 0 : 0x0842 * i + 0x0401));
    int frame = 0;
    uint16_t probe = 0;
    for (auto _ : state) {
        draw_frame(b, texture, frame++);
        gl_renderer_present_vram(0, 0, kScreenW, kScreenH, 0, 0);
        gl_renderer_fbo_peek(0, 0, 1, 1, &probe);
        benchmark::DoNotOptimize(probe);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

BENCHMARK(BM_GlFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
