// The Vulkan renderer's decisions that depend on nothing but their inputs: device, surface format,
// present mode, swapchain extent and image count, pipeline cache index, staging best fit, the
// texture hazard, the line quad and the boxes that presentation draws into.
#pragma once

#include "runtime/gpu/gpu_upload_rects.h"
#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

inline constexpr int VKC_MAX_FAMILIES = 16;

struct VkcFamily {
    bool graphics;
    bool present;
};

struct VkcDevice {
    bool discrete;
    int family_count;
    VkcFamily families[VKC_MAX_FAMILIES];
};

struct VkcDeviceChoice {
    int device;  // -1 when no device has a family with graphics and present
    uint32_t family;
};

// Per device the first family with graphics that can present; a discrete device beats any other,
// and among equals the first enumerated wins.
VkcDeviceChoice vkc_pick_device(const VkcDevice* devices, int count);

// The first B8G8R8A8_UNORM / sRGB non-linear pair, else the first offered pair; -1 when none.
int vkc_pick_surface_format(const VkSurfaceFormatKHR* formats, uint32_t count);

// Request 0 asks for IMMEDIATE, any other value for MAILBOX; FIFO when the asked mode is not offered.
VkPresentModeKHR vkc_pick_present_mode(int request, const VkPresentModeKHR* modes, uint32_t count);

// The surface's current extent, or the window's size in pixels when the surface leaves it to the
// swapchain; always inside the surface's minimum and maximum.
VkExtent2D vkc_swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, int window_w, int window_h);
// Minimum + 1, lowered to the maximum when there is one.
uint32_t vkc_swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps);

// Pipeline kinds, blend modes and stencil modes of the pipeline cache.
enum : int { VKC_KIND_GEO = 0, VKC_KIND_TEX = 1, VKC_KIND_BLIT = 2, VKC_KINDS = 3 };
inline constexpr int VKC_BLENDS = 5;
inline constexpr int VKC_STENCIL_MODES = 3;
// Each kind has room for 60 pipelines: 30 for the combinations of blend, stencil and colour writes,
// and 30 more for the same with bilinear texture filtering (used by the textured kind).
inline constexpr int VKC_FILTER_STRIDE = 30;
inline constexpr int VKC_KIND_STRIDE = 2 * VKC_FILTER_STRIDE;
inline constexpr int VKC_PIPELINES = VKC_KIND_STRIDE * VKC_KINDS;
// colour_off + 2 x stencil + 6 x blend + 30 x filter + 60 x kind.
int vkc_pipeline_index(int kind, int blend, int stencil, int colour_off, int filter);

// Stencil mode and reference for a draw: mask check uses mode 1 (keep) or 2 (invert) against 0;
// without it mode 0 replaces the bit with the one drawn.
struct VkcStencil {
    int mode;
    uint32_t reference;
};
VkcStencil vkc_stencil_for(int mask_check, int mask_bit);

// Best fit among free entries: the smallest size >= want, the first of equals; -1 when none.
int vkc_staging_best_fit(const uint64_t* sizes, const bool* in_use, const bool* present, int count, uint64_t want);

// An inclusive rectangle in VRAM pixels.
using VkcRect = gpu_upload::Rect;

// The pixels that primitives with every corner inside (x0, y0) .. (x1, y1) can draw. A sample on a
// right or bottom edge is not drawn, so the last column and row are those before the corners' far
// ends: a sprite from x to x + w draws x .. x + w - 1, and one ending where a texture page begins
// leaves the page alone. Empty (x1 < x0 or y1 < y0) for a primitive without area.
VkcRect vkc_drawn_span(float x0, float y0, float x1, float y1);

// True when two inclusive rectangles share a pixel.
bool vkc_overlap(const VkcRect& a, const VkcRect& b);

// The colour table of a 4-bit (16 entries) or 8-bit (256 entries) texture at (clut_x, clut_y) as
// the texel fetch reads it: columns wrap past 1023, so it is one or two row spans. Returns how many.
int vkc_clut_spans(int depth, int clut_x, int clut_y, VkcRect out[2]);

// True when the drawn region overlaps what a textured primitive reads: its page (64, 128 or 256
// pixels wide by depth) or, for 4-bit and 8-bit, its table row.
bool vkc_texture_hazard(const VkcRect& region, int page, int clut_x, int clut_y);

// The six corners (x, y) of a line drawn as a quad one pixel wide; a line whose ends coincide is a
// one-pixel square on its point.
struct VkcLineQuad {
    float x[6], y[6];
    bool from_a[6];  // the corner takes the first end's colour
};
VkcLineQuad vkc_line_quad(int x0, int y0, int x1, int y1);

struct VkcBox {
    int x, y, w, h;
};
// The 4:3 box in a W x H window.
VkcBox vkc_display_box(int win_w, int win_h);
// A CPU image of h rows in the box: below 240 rows it is scaled by the box height over 240 and
// centred vertically.
VkcBox vkc_cpu_image_box(const VkcBox& box, int image_h);
// A native-wide target U wide with margin M: its content keeps a 4:3 shape.
VkcBox vkc_wide_box(int win_w, int win_h, int target_w, int margin);

// The display area clipped to VRAM (no wrap): width and height become 0 when nothing is left.
VkcBox vkc_clip_display_area(int x, int y, int w, int h);

// The part of a w x h image at (x, y) inside the window: source offset in sx, sy; w or h 0 when
// nothing is visible.
struct VkcCopy {
    int sx, sy, dx, dy, w, h;
};
VkcCopy vkc_clip_overlay(int win_w, int win_h, int x, int y, int w, int h);
// The visible part c of a w x h picture scaled to dw x dh by nearest neighbour (as the OpenGL and
// software presenters draw it), written row after row, c.w pixels a row, to out.
void vkc_scale_overlay(const uint32_t* pixels, int w, int h, int dw, int dh, const VkcCopy& c, uint32_t* out);

// True when a nearest-neighbour blit of src pixels onto dst pixels picks its source pixels beyond
// any doubt: no destination pixel's centre falls on, or within rounding of, a border between two
// source pixels. Then the CPU picks the very pixels the device's blit would.
bool vkc_nearest_is_exact(int src, int dst);
// A w x h picture scaled to dw x dh by nearest neighbour at the pixel centres, as a blit does,
// written row after row into B8G8R8A8 pixels; its own pixels are R8G8B8A8 (red and blue are then
// swapped) or, with bgra_source, already B8G8R8A8.
void vkc_scale_display(const uint32_t* src, int w, int h, int dw, int dh, bool bgra_source, uint32_t* bgra);

// A picture of w x h R8G8B8A8 pixels at (ox, oy) inside a read-back of bw x bh pixels, rows
// without padding: the read-back may hold the pixels beside the picture.
struct VkcPicture {
    const uint32_t* pixels;
    int bw, bh, ox, oy, w, h;
};
// Space the linear scaler reuses from call to call.
struct VkcLinearScratch {
    std::vector<int32_t> columns;
    std::vector<uint16_t> weights;
    std::vector<uint64_t> rows;
};
// The picture scaled to dw x dh by bilinear filtering at the pixel centres, as a blit with linear
// filtering does: the pixels beside the picture take part at its edges, and beyond the read-back
// its edge repeats. Positions and weights are in 1/256 and each channel is rounded to nearest, so
// a channel is within a step and a half of the exact mix. Written row after row into B8G8R8A8
// pixels.
void vkc_scale_display_linear(const VkcPicture& p, int dw, int dh, VkcLinearScratch& scratch, uint32_t* bgra);
