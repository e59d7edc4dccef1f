// The textured faces a spinning cube draws, as the demo does: squares of side 48 or 96 pixels turned
// to 36 angles around the screen's centre, each a quad of two triangles (0, 1, 2 and 2, 1, 3) with a
// 64 x 64 texture of 15-bit texels stretched over it, modulated by one colour, neither blended nor
// masked. Pixels counted are the squares' areas.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/gpu/software/sw_renderer.h"

namespace {

constexpr int TEXTURE_X = 640;
constexpr int TEXTURE_SIZE = 64;
constexpr int TEXPAGE_X_UNIT = 64;
constexpr int TEXPAGE_DEPTH_15BIT = 2 << 7;
constexpr uint16_t TEXPAGE_15BIT = TEXPAGE_DEPTH_15BIT | (TEXTURE_X / TEXPAGE_X_UNIT);
// Set in every texel, so that none is transparent (0x0000).
constexpr uint16_t LOWEST_CHANNEL_BITS = 0x0421;
constexpr int CENTRE_X = 160;
constexpr int CENTRE_Y = 120;
constexpr int ANGLES = 36;
constexpr double PI = 3.14159265358979323846;
// The faces' modulation, below neutral (0x80) as a lit face often is.
constexpr int FACE_RED = 0x70, FACE_GREEN = 0x78, FACE_BLUE = 0x68;

void paint_texture(std::vector<uint16_t>& vram)
{
    for (int v = 0; v < TEXTURE_SIZE; ++v)
        for (int u = 0; u < TEXTURE_SIZE; ++u)
            vram[v * 1024 + TEXTURE_X + u] = uint16_t(((u * 0x2351 + v * 0x1F3B) ^ 0x5A5A) | LOWEST_CHANNEL_BITS);
}

// One face: its corners in the GPU's quad order (top left, top right, bottom left, bottom right).
struct Face {
    int x[4], y[4];
};

std::vector<Face> turned_faces(int side)
{
    std::vector<Face> faces;
    const double half = side / 2.0;
    const double corner_x[4] = {-half, half, -half, half}, corner_y[4] = {-half, -half, half, half};
    for (int a = 0; a < ANGLES; ++a) {
        const double turn = 2.0 * PI * a / ANGLES, c = std::cos(turn), s = std::sin(turn);
        Face f;
        for (int i = 0; i < 4; ++i) {
            f.x[i] = CENTRE_X + int(std::lround(corner_x[i] * c - corner_y[i] * s));
            f.y[i] = CENTRE_Y + int(std::lround(corner_x[i] * s + corner_y[i] * c));
        }
        faces.push_back(f);
    }
    return faces;
}

void draw_face(const Face& f)
{
    constexpr int m = TEXTURE_SIZE - 1;
    const int u[4] = {0, m, 0, m}, v[4] = {0, 0, m, m};
    const auto triangle = [&](int a, int b, int c) {
        sw_draw_textured_triangle(f.x[a], f.y[a], u[a], v[a], f.x[b], f.y[b], u[b], v[b], f.x[c], f.y[c], u[c], v[c],
                                  0, 0, TEXPAGE_15BIT);
    };
    triangle(0, 1, 2);
    triangle(2, 1, 3);
}

void BM_CubeFaces(benchmark::State& state)
{
    std::vector<uint16_t> vram(1024 * 512, 0);
    sw_renderer_init(vram.data());
    paint_texture(vram);
    const int side = int(state.range(0));
    const std::vector<Face> faces = turned_faces(side);
    sw_set_color_modulation(FACE_RED, FACE_GREEN, FACE_BLUE, 0);
    for (auto _ : state) {
        for (const Face& f : faces)
            draw_face(f);
        benchmark::DoNotOptimize(vram.data());
    }
    const int64_t pixels = int64_t(state.iterations()) * ANGLES * side * side;
    state.SetItemsProcessed(pixels);
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CubeFaces)->ArgName("side")->Arg(48)->Arg(96)->Unit(benchmark::kMicrosecond);

}  // namespace
