// The GPU core: the GP0 and GP1 command ports as the memory bus and DMA reach them, VRAM, GPUSTAT and
// GPUREAD, the vertical blank with the host's present callback, and the display read-out for the
// presenters. A packet runs synchronously in the call that delivers its last word and is drawn at
// once through the renderer backend table. Emulation thread only; nothing is locked.
#pragma once

#include <cstdint>

inline constexpr int GPU_VRAM_WIDTH = 1024;
inline constexpr int GPU_VRAM_HEIGHT = 512;
inline constexpr int GPU_VRAM_BYTES = GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT * 2;

// Power-on reset (VRAM cleared), once before guest code runs; attaches the GPU's ports to the bus
// and its vblank work to the interrupt controller.
void gpu_init();
// clear_vram = 0 is GP1(00): the registers reset, VRAM kept, the backend re-initialised.
void gpu_reset_state(int clear_vram);

// The ports. The guest address of the GP0 word about to be written is announced just before it.
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// Called after every CPU-to-VRAM upload with its rectangle (text translation's VRAM patches); null
// calls nothing.
using GpuUploadHook = void (*)(int x, int y, int w, int h);
void gpu_set_upload_hook(GpuUploadHook hook);
uint32_t gpu_read_gpustat();
uint32_t gpu_read_gpuread();

inline constexpr uint32_t GP0_POLYLINE_WORDS = 0xFFFFFFFFu;
// Packet length of an opcode (bits 0-7): 0 unknown, GP0_POLYLINE_WORDS for an open polyline.
uint32_t gp0_command_word_count(uint32_t opcode);

// The last four distinct display starts (GP1(05) x), oldest first; read by the widescreen engine.
inline constexpr int GPU_WS_FB_MAX = 4;
extern uint32_t ws_fb_base[GPU_WS_FB_MAX];
extern int ws_fb_n;

// Vertical blank: called once per frame by the vblank schedule.
void gpu_vblank_tick();
// Runs an owed present at a safe interrupt check (netplay defers presents).
void gpu_vblank_flush_present();
void gpu_vblank_clear_deferred_present();
int gpu_vblank_arm_deferred_present();
int gpu_vblank_present_pending();
void gpu_vblank_release_present_flush_guard();
void gpu_set_vblank_callback(void (*fn)(void));

// Guest code that polls GPUSTAT this often within one frame is given a vertical blank
// (PSX_POLLHACK_VBLANK starting with '1').
inline constexpr uint32_t GPU_POLLHACK_READS = 1000;
extern uint64_t g_pollhack_vblank_count;

// What the console displays.
struct GPUDisplayInfo {
    int32_t start_x;
    int32_t start_y;
    int32_t width;    // 1..640
    int32_t height;   // 1..512
    int32_t depth24;
    int32_t disabled;
};

// Fills out and returns the height.
int gpu_get_display_info(GPUDisplayInfo* out);
// Displayed pixel (x, y) as 0xFFRRGGBB, through the screen colour model for 15-bit displays.
uint32_t gpu_display_pixel_argb(const GPUDisplayInfo* d, int x, int y);
void gpu_display_pixel_rgb(const GPUDisplayInfo* d, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
// n pixels of displayed 24-bit row y; what lies beyond the VRAM row is black.
void gpu_depth24_present_row(const GPUDisplayInfo* d, int y, uint32_t* out, int n);
// How many of n 24-bit pixels from VRAM x the presenter may show (uploads that have arrived).
int gpu_depth24_rgb_limit(int vram_x, int n);
void gpu_depth24_upload_span_reset();
// 1 while a 24-bit present hold counts down; one tick per presented frame.
int gpu_depth24_present_hold_tick();
void gpu_depth24_on_savestate_loaded();
int gpu_display_is_depth24();
int gpu_video_standard_is_pal();
uint16_t* gpu_get_vram();
uint16_t* gpu_get_vram_ptr();
int gpu_get_vram_bytes();
// Screen colour model 0 raw, 1 crt, 2 composite, 3 trinitron; others select raw.
void gpu_set_screen_kind(int kind);
// Any pointer may be null.
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);

// Perspective texture correction of textured triangles.
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled();
uint64_t gpu_texture_correction_hits();
