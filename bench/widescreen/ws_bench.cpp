// The widescreen engine's cost per GP0 packet: a frame of 16 x 16 HUD sprites and textured quads
// fed through the GP0 port over a backend that draws nothing, so only packet decoding and the
// engine's evidence and transforms are measured. Mode 0 is the baseline; mode 1 squeezes every
// sprite about its third, mode 2 shifts HUD elements into the margins.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/widescreen/ws_attach.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

constexpr int kPacketsPerFrame = 512;
constexpr uint32_t kSource = 0x80100000;

RenderBackend quiet_backend()
{
    RenderBackend b = SW_BACKEND;
    b.name = "quiet";
    b.draw_textured_rect = [](int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {};
    b.draw_textured_rect_scaled = [](int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {};
    b.draw_textured_triangle = [](int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                                  uint16_t) {};
    return b;
}

uint32_t xy(int x, int y) { return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16; }

void packet(uint32_t& at, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        gpu_set_gp0_source(at);
        gpu_write_gp0(w);
        at += 4;
    }
    at += 4;
}

void BM_GP0PacketsByMode(benchmark::State& state)
{
    static const RenderBackend backend = quiet_backend();
    const RenderBackend* saved = g_b;
    g_b = &backend;
    ws_attach();
    gpu_init();
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06000000 | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x03000000);
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 511u << 10 | 1023u);
    const int mode = int(state.range(0));
    gpu_ws_set_full_2d(1);
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(16, 9, 0, 1, mode);
    for (auto _ : state) {
        uint32_t at = kSource;
        for (int i = 0; i < kPacketsPerFrame / 2; ++i) {
            const int x = (i * 37) % 304, y = (i * 11) % 224;
            packet(at, {0x7C808080, xy(x, y), 0});
            packet(at, {0x2C808080, xy(x, y), 0, xy(x + 16, y), 0x00080000, xy(x, y + 16), 0x1000, xy(x + 16, y + 16),
                        0x1010});
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPacketsPerFrame);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_nw_hud_corners(0);
    g_b = saved;
}

}  // namespace

BENCHMARK(BM_GP0PacketsByMode)->Arg(0)->Arg(1)->Arg(2);
