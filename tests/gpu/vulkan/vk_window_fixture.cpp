/*
 * Opens one SDL window and Vulkan context per test suite, and replays GP0 words on a chosen
 * backend so that VRAM can be compared. Once the window exists, the suite set-up registers and
 * selects the Vulkan backend before it brings up the context, and its result in ready decides
 * whether SetUp skips a test. Gp0Stream only packs words; run_stream selects the backend, resets
 * the GPU, sends them and reads VRAM back. The backend choice is global, so teardown selects the
 * software one again.
 */
#include "vk_window_fixture.h"

#include <SDL.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

SDL_Window* VkWindow::window = nullptr;
bool VkWindow::ready = false;

namespace {

constexpr int kWindowW = 640;
constexpr int kWindowH = 480;

}  // namespace

void VkWindow::SetUpTestSuite()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return;
    window = SDL_CreateWindow("corvane vulkan test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowW,
                              kWindowH, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr)
        return;
    gr_provide_backend(GR_VULKAN, vk_backend_get);
    gr_set_backend(GR_VULKAN);
    gr_set_scale(1);
    gpu_init();
    ready = vk_renderer_init_context(window) != 0;
}

void VkWindow::TearDownTestSuite()
{
    vk_renderer_shutdown();
    gr_set_backend(GR_SOFTWARE);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
}

void VkWindow::SetUp()
{
    if (!ready)
        GTEST_SKIP() << "no Vulkan device with a surface on this display";
}

Gp0Stream& Gp0Stream::upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels)
{
    words.push_back(0xA0000000u);
    words.push_back(xy(x, y) & 0x03FF03FFu);
    words.push_back(wh(w, h));
    const size_t n = size_t(w) * size_t(h);
    // Two pixels share a word, the first in the low half. A 3 x 1 upload sends two words, the
    // second padded with 0; pixels must hold at least w * h entries.
    for (size_t i = 0; i < n; i += 2)
        words.push_back(uint32_t(pixels[i]) | uint32_t(i + 1 < n ? pixels[i + 1] : 0) << 16);
    return *this;
}

Gp0Stream& Gp0Stream::fill(int x, int y, int w, int h, uint32_t bgr)
{
    words.push_back(0x02000000u | bgr);
    words.push_back(xy(x, y));
    words.push_back(wh(w, h));
    return *this;
}

std::vector<uint16_t> run_stream(int backend, const std::vector<uint32_t>& words)
{
    gr_set_backend(backend);
    gpu_init();
    if (backend == GR_VULKAN)
        vk_renderer_restage_vram_after_savestate();
    for (uint32_t w : {0xE1000000u, 0xE2000000u, 0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u,
                       0xE6000000u})
        gpu_write_gp0(w);
    for (uint32_t w : words)
        gpu_write_gp0(w);
    std::vector<uint16_t> out(size_t(GPU_VRAM_WIDTH) * GPU_VRAM_HEIGHT);
    gr_vram_transfer_out(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT, out.data());
    return out;
}
