// The GPU core's state: the registers, VRAM, the packet counters and the frame's draw-offset
// statistics, and the VRAM accessors.
#include "runtime/gpu/gpu_internal.h"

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

int32_t g_doff_min_this = kNoOffsetMin;
int32_t g_doff_max_this = kNoOffsetMax;
uint32_t g_doff_cnt_this = 0;

uint32_t ws_fb_base[GPU_WS_FB_MAX];
int ws_fb_n = 0;

uint16_t* gpu_get_vram() { return vram; }
uint16_t* gpu_get_vram_ptr() { return vram; }
int gpu_get_vram_bytes() { return GPU_VRAM_BYTES; }
