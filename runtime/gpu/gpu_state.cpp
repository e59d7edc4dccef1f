#include <cstring>

#include "runtime/core/bus_devices.h"
#include "runtime/core/device_events.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gpu_ws_hooks.h"

GPUState g_gpu;
uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];
uint32_t gpustat_poll_count = 0;

uint64_t gp0_write_count = 0;
uint64_t gp0_nop_count = 0;
uint64_t gp0_fill_count = 0;
uint64_t gp0_draw_count = 0;
uint64_t gp0_copy_count = 0;
uint64_t gp0_env_count = 0;
uint32_t gp0_opcode_count[256];

uint64_t g_gpu_ignored_commands = 0;
uint32_t g_gpu_last_ignored_word = 0;

uint32_t ws_fb_base[GPU_WS_FB_MAX];
int ws_fb_n = 0;

namespace {

// Reset values of the registers that do not reset to zero.
inline constexpr uint32_t kResetDisplayDisabled = 1;
inline constexpr uint32_t kResetHDisplayX1 = 0x200;
inline constexpr uint32_t kResetHDisplayX2 = 0xC00;
inline constexpr uint32_t kResetVDisplayY1 = 0x10;
inline constexpr uint32_t kResetVDisplayY2 = 0x100;

}  // namespace

void gpu_ignored_command(uint32_t word)
{
    ++g_gpu_ignored_commands;
    g_gpu_last_ignored_word = word;
}

void gpu_init()
{
    memory_attach_gpu({.read_gpuread = gpu_read_gpuread,
                       .read_gpustat = gpu_read_gpustat,
                       .set_gp0_source = gpu_set_gp0_source,
                       .write_gp0 = gpu_write_gp0,
                       .write_gp1 = gpu_write_gp1});
    psx_attach_gpu_vblank_events({.tick = gpu_vblank_tick,
                                  .flush_present = gpu_vblank_flush_present,
                                  .clear_deferred_present = gpu_vblank_clear_deferred_present,
                                  .present_pending = gpu_vblank_present_pending,
                                  .video_standard_is_pal = gpu_video_standard_is_pal});
    gpu_reset_state(1);
}

void gpu_reset_state(int clear_vram)
{
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);

    g_gpu = GPUState{};
    g_gpu.display_disabled = kResetDisplayDisabled;
    g_gpu.h_display_x1 = kResetHDisplayX1;
    g_gpu.h_display_x2 = kResetHDisplayX2;
    g_gpu.v_display_y1 = kResetVDisplayY1;
    g_gpu.v_display_y2 = kResetVDisplayY2;
    g_gpu.gp0_next_source_addr = kUnknownSource;
    g_gpu.gp0_cmd_source_addr = kUnknownSource;
    gpustat_poll_count = 0;
    g_gpu_ws_hooks.reset();
}

uint16_t* gpu_get_vram() { return vram; }
uint16_t* gpu_get_vram_ptr() { return vram; }
int gpu_get_vram_bytes() { return GPU_VRAM_BYTES; }
