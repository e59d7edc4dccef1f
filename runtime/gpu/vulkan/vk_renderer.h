// The Vulkan renderer: the renderer backend table VK_BACKEND ("vulkan") that draws the GPU's
// commands on the host GPU at an internal scale of 1 to 4, and the presentation entry points the
// host frame loop calls once per vblank. The context (instance, device, swapchain, targets and
// pipelines) is made once per process on the game window. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gpu/gpu_render.h"

struct SDL_Window;

// The table; gr_set_backend(2) selects it.
const RenderBackend* vk_backend_get();

// 1 when the whole context is ready, 0 on any failure (what was made is destroyed again); the
// caller then presents through software.
int vk_renderer_init_context(SDL_Window* window);
// 0 asks for no vertical sync (IMMEDIATE), any other value for MAILBOX; used at the next swapchain
// creation.
void vk_renderer_set_present_mode(int mode);
// Destroys whatever exists of the context.
void vk_renderer_shutdown();
// 1 once a queue submit, a present or a wait for a frame has failed (a lost device, a surface gone,
// a frame not done within its time): the context then submits and presents nothing more, and the
// host presents through software instead.
int vk_renderer_failed();

// One overlay image: true with pixels 0xAARRGGBB, width and height when it is to be drawn.
using VkOverlayImage = int (*)(const uint32_t** pixels, int* width, int* height);
struct VkOverlaySources {
    VkOverlayImage message;  // the message line, at (8, 8)
    VkOverlayImage volume;   // the volume bar, at the right edge
    VkOverlayImage rewind;   // the rewind strip, rising from the bottom by rewind_slide()
    float (*rewind_slide)();
    VkOverlayImage menu;     // the savestate menu, centred
    int (*present_done)();   // told after every present, drawn or not
};
// The host's overlay providers; any entry may be null.
void vk_renderer_set_overlay_sources(const VkOverlaySources& sources);

// Presents the VRAM area (x, y, w, h) in the window's 4:3 box; smooth selects linear filtering.
// The box is always 4:3, so pillar has nothing to add here. 0 without a context.
int vk_renderer_present_vram(int x, int y, int w, int h, int smooth, int pillar);
// Presents the native-wide target with key x (rows y .. y + h - 1); 0 when there is none.
int vk_renderer_present_wide(int x, int y, int h, int smooth);
// Presents a w x h image of 0xAARRGGBB words (a black frame when there is none); the last
// argument is the host's pillar request, which the 4:3 box already gives.
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int smooth, int pillar);
void vk_renderer_present_blank();

// Reads GPU VRAM back into the CPU copy when the GPU has drawn since the last read-back.
void vk_renderer_sync_cpu();
// Replaces GPU VRAM by the CPU copy after a savestate or rollback load; 1 when it was queued.
int vk_renderer_restage_vram_after_savestate();

// The newest frame records (at most max_frames, at most 256) as a JSON array in buffer; returns
// the length written.
int vk_perf_json(char* buffer, size_t size, int max_frames);
