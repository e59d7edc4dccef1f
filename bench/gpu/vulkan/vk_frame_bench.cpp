// One frame through the Vulkan renderer: a 320 x 240 screen tiled with textured, gouraud-shaded
// triangles (4-bit CLUT texture, texels about 1:1, two per square tile of 16 or 80 pixels, the same
// screen as the software rasteriser's benchmark), then presented into a 960 x 720 window by
// nearest-neighbour scaling (BM_VulkanFrameSmooth: linear, as with the host's smoothing on); at 1x
// and at scale 2. The second
// argument first restores that many parts of the background from a picture beside the frame
// buffer with VRAM copies, as a game (and the demo) does before it draws. Pixels
// counted are 1x screen pixels over real time. The CPU time is the whole process's, the device's
// own threads included (on a device that draws on the CPU they do the drawing): what a frame costs
// a machine that other work also loads. The frames' own records tell where the real time went:
// waiting for the drawing, for a window image, and in the present (on a device that draws on the
// CPU, the copy of the window image to the X server). The context is made once, so the scale is
// fixed per process: pass --scale=2 before the benchmark arguments for the scaled run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/gpu/screen_pixels.h"
#include "runtime/gpu/vulkan/vk_ops.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

namespace {

constexpr uint16_t PAGE_4BIT = 5;  // x 320, 4-bit
constexpr uint16_t CLUT_X = 0;
constexpr uint16_t CLUT_Y = 500;
constexpr int PICTURE_X = 640;
constexpr int COPY_SIZE = 96;
constexpr int COPY_STEP = 112;

std::vector<uint16_t> g_vram(1024 * 512, 0);
SDL_Window* g_window = nullptr;
bool g_ready = false;

void paint_texture()
{
    std::vector<uint16_t> tex(64 * 256);
    for (int v = 0; v < 256; ++v)
        for (int x = 0; x < 64; ++x)
            tex[size_t(v * 64 + x)] = uint16_t((x * 0x2351 + v * 0x1F3B) ^ 0x5A5A);
    vkb_vram_transfer_in(320, 0, 64, 256, tex.data());
    uint16_t table[16];
    for (int i = 0; i < 16; ++i)
        table[i] = uint16_t(i == 0 ? 0 : 0x0842 * i + 0x0401);
    vkb_vram_transfer_in(CLUT_X, CLUT_Y, 16, 1, table);
    std::vector<uint16_t> picture(size_t(SCREEN_W) * SCREEN_H);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint16_t(i * 0x0421u);
    vkb_vram_transfer_in(PICTURE_X, 0, SCREEN_W, SCREEN_H, picture.data());
}

void restore_background(int parts)
{
    for (int k = 0; k < parts; ++k)
        vkb_copy_rect(PICTURE_X + k * COPY_STEP, 0, k * COPY_STEP, 0, COPY_SIZE, COPY_SIZE);
}

uint32_t shade(int x, int y) { return uint32_t((x * 3) & 0xFF) | uint32_t(((y * 5) & 0xFF) << 8) | 0x800000u; }

void draw_screen(int tile)
{
    for (int ty = 0; ty < SCREEN_H; ty += tile)
        for (int tx = 0; tx < SCREEN_W; tx += tile) {
            const int x0 = tx, y0 = ty, x1 = tx + tile, y1 = ty + tile;
            const int u0 = (tx * 3) & 0x7F, v0 = (ty * 2) & 0x7F, u1 = u0 + tile, v1 = v0 + tile;
            vkb_draw_shaded_textured_triangle(x0, y0, u0, v0, shade(x0, y0), x1, y0, u1, v0, shade(x1, y0), x0, y1,
                                              u0, v1, shade(x0, y1), CLUT_X, CLUT_Y, PAGE_4BIT, 0);
            vkb_draw_shaded_textured_triangle(x1, y0, u1, v0, shade(x1, y0), x1, y1, u1, v1, shade(x1, y1), x0, y1,
                                              u0, v1, shade(x0, y1), CLUT_X, CLUT_Y, PAGE_4BIT, 0);
        }
}

// The mean of one field of the frame records, in milliseconds.
double mean_ms(const std::string& records, const std::string& field)
{
    constexpr double kUsPerMs = 1000.0;
    const std::string key = "\"" + field + "\":";
    double sum = 0;
    int n = 0;
    for (size_t at = records.find(key); at != std::string::npos; at = records.find(key, at + 1)) {
        sum += std::strtod(records.c_str() + at + key.size(), nullptr);
        ++n;
    }
    return n > 0 ? sum / n / kUsPerMs : 0.0;
}

// Per frame of the run (its newest records, at most the 256 the renderer keeps): the waits for the
// drawing and for a window image, and the time in the present.
void count_waits(benchmark::State& state)
{
    constexpr int kRecords = 256;
    constexpr int kRecordBytes = 512;
    struct Wait {
        const char* field;
        const char* counter;
    };
    constexpr Wait kWaits[] = {{"wait_us", "wait_ms"}, {"acquire_us", "acquire_ms"}, {"present_us", "present_ms"}};
    static char json[kRecords * kRecordBytes];
    const int n = state.iterations() < kRecords ? int(state.iterations()) : kRecords;
    const std::string records(json, size_t(vk_perf_json(json, sizeof json, n)));
    for (const Wait& w : kWaits)
        state.counters[w.counter] = mean_ms(records, w.field);
}

// Frames of the screen with `tile`-pixel tiles after `copies` background copies, presented with
// nearest-neighbour or (smooth) linear scaling.
void run_frames(benchmark::State& state, int tile, int copies, int smooth)
{
    if (!g_ready) {
        state.SkipWithError("no Vulkan context (run under a display with SDL_VIDEODRIVER=x11)");
        return;
    }
    for (auto _ : state) {
        restore_background(copies);
        draw_screen(tile);
        vk_renderer_present_vram(0, 0, SCREEN_W, SCREEN_H, smooth, 1);
    }
    count_screen_pixels(state);
    count_waits(state);
    state.counters["scale"] = vkb_scale();
}

void BM_VulkanFrame(benchmark::State& state) { run_frames(state, int(state.range(0)), int(state.range(1)), 0); }
BENCHMARK(BM_VulkanFrame)
    ->Args({16, 0})
    ->Args({80, 0})
    ->Args({16, 3})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same frames presented with linear filtering, as the host does with its smoothing setting on.
void BM_VulkanFrameSmooth(benchmark::State& state) { run_frames(state, int(state.range(0)), 0, 1); }
BENCHMARK(BM_VulkanFrameSmooth)->Arg(16)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    int scale = 1;
    if (argc > 1 && std::strncmp(argv[1], "--scale=", 8) == 0) {
        scale = std::atoi(argv[1] + 8);
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (SDL_Init(SDL_INIT_VIDEO) == 0)
        g_window = SDL_CreateWindow("corvane vulkan bench", 0, 0, 960, 720, SDL_WINDOW_VULKAN);
    vkb_init(g_vram.data());
    vkb_set_scale(scale);
    vk_renderer_set_present_mode(0);
    g_ready = g_window != nullptr && vk_renderer_init_context(g_window) != 0;
    if (g_ready)
        paint_texture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vk_renderer_shutdown();
    if (g_window != nullptr)
        SDL_DestroyWindow(g_window);
    SDL_Quit();
    return 0;
}
