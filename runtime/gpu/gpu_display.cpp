// What the console displays: the display rectangle, single pixels and 24-bit rows for the presenters,
// the bookkeeping that keeps incomplete 24-bit frames off the screen, and the screen colour model.
#include <algorithm>

#include "platform/env_switch.h"
#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

inline constexpr int kMaxDisplayWidth = 640;
inline constexpr int kMinDisplayWidth = 4;
inline constexpr int kHres2Width = 368;
inline constexpr int kHres2Divider = 7;
constexpr int kBaseWidth[4] = {256, 320, 512, 640};
constexpr int kWidthDivider[4] = {10, 8, 5, 4};
inline constexpr uint32_t kNtscFirstLine = 16, kNtscLastLine = 256;
inline constexpr uint32_t kPalFirstLine = 20, kPalLastLine = 308;
inline constexpr int kEmptyRangeHeight = 240;
inline constexpr int kMaxDisplayHeight = 512;
inline constexpr int kVramRowBytes = GPU_VRAM_WIDTH * 2;
inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;

int s_screen_kind_cfg = 0;
int s_screen_lut_init = 0;  // 0: rebuild the table at the next pixel read
ColorLut* s_screen_lut = nullptr;
platform::EnvSwitch s_screen_switch("PSX_SCREEN");

// Converts the horizontal range from video clocks to pixels, rounded to a multiple of 4. The reset
// range 0x200-0xC00 is 2560 clocks: divided by 10 it gives 256 pixels, by 8 it gives 320, and by 7
// it gives 365, rounded to 364. An empty or reversed range falls back to the nominal width.
int display_width()
{
    const uint32_t x1 = g_gpu.h_display_x1, x2 = g_gpu.h_display_x2;
    int width;
    if (g_gpu.hres2)
        width = x1 < x2 ? int(((x2 - x1) / kHres2Divider + 2) & ~3u) : kHres2Width;
    else
        width = x1 < x2 ? int(((x2 - x1) / kWidthDivider[g_gpu.hres1 & 3] + 2) & ~3u) : kBaseWidth[g_gpu.hres1 & 3];
    // Very short ranges round to 0: 10 clocks at divider 10 give 1, and (1 + 2) & ~3 is 0. A
    // presenter would then get an empty picture.
    if (width == 0)
        width = kMinDisplayWidth;
    return std::min(width, kMaxDisplayWidth);
}

int display_height()
{
    const bool pal = g_gpu.video_mode == 1;
    const uint32_t lo = pal ? kPalFirstLine : kNtscFirstLine, hi = pal ? kPalLastLine : kNtscLastLine;
    // Both ends are clamped to the visible lines first. NTSC 16-256 gives 240; a range wholly
    // below the picture, such as 300-400, collapses to 256-256 and takes the fallback height.
    const uint32_t y1 = std::clamp(g_gpu.v_display_y1, lo, hi), y2 = std::clamp(g_gpu.v_display_y2, lo, hi);
    int height = y1 < y2 ? int(y2 - y1) : kEmptyRangeHeight;
    if (g_gpu.vres)
        height *= 2;
    // Doubled PAL height can reach 576, more than the lines VRAM has.
    return std::min(height, kMaxDisplayHeight);
}

// Byte i of VRAM row y (VRAM is little-endian: byte 2k is the low byte of pixel k).
uint32_t row_byte(uint32_t y, int i) { return (vram[y * GPU_VRAM_WIDTH + (i >> 1)] >> ((i & 1) * 8)) & 0xFF; }

// The 24-bit pixel whose bytes start at offset; black beyond the row, which does not wrap.
void depth24_rgb(uint32_t row, int offset, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // The last pixel that fits starts at byte 2045 and uses bytes 2045-2047.
    if (offset < 0 || offset + 2 > kVramRowBytes - 1) {
        *r = *g = *b = 0;
        return;
    }
    *r = uint8_t(row_byte(row, offset));
    *g = uint8_t(row_byte(row, offset + 1));
    *b = uint8_t(row_byte(row, offset + 2));
}

uint32_t argb(uint8_t r, uint8_t g, uint8_t b) { return kOpaqueBlack | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// The colour table of the configured screen kind, rebuilt after a change; PSX_SCREEN overrides it.
const ColorLut* screen_lut()
{
    // The flag is tested rather than the pointer, because null is a valid result meaning no table
    // is used.
    if (s_screen_lut_init)
        return s_screen_lut;
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    // The variable is read again at each rebuild, so a change to it shows up after the next change
    // of screen kind.
    s_screen_switch.reload();
    if (s_screen_switch.is_set())
        screen_kind_from_name(s_screen_switch.text().c_str(), &kind);
    if (kind == SCREEN_RAW)
        return nullptr;
    const ColorLutParams params{kind, kColorLutDefaultStrength, COLOR_LUT_OUTPUT_SRGB};
    ColorLut* table = color_lut_create(&params);
    // A table that changes nothing is dropped, so pixel reads take the plain shift path instead.
    if (table && color_lut_is_passthrough(table)) {
        color_lut_destroy(table);
        table = nullptr;
    }
    s_screen_lut = table;
    return s_screen_lut;
}

}  // namespace

// Start values are the registers as set; the pixel readers do the wrapping.
int gpu_get_display_info(GPUDisplayInfo* out)
{
    out->start_x = int32_t(g_gpu.display_area_x);
    out->start_y = int32_t(g_gpu.display_area_y);
    out->width = display_width();
    out->height = display_height();
    out->depth24 = int32_t(g_gpu.display_depth & 1);
    out->disabled = int32_t(g_gpu.display_disabled);
    return out->height;
}

void gpu_display_pixel_rgb(const GPUDisplayInfo* d, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b)
{
    const uint32_t row = uint32_t(d->start_y + y) & kVramYMask;
    if (d->depth24) {
        // The start counts 16-bit VRAM units while pixels take 3 bytes: start 0 and x = 10 give
        // byte 30. Such pixels bypass the screen colour table.
        depth24_rgb(row, 2 * int(uint32_t(d->start_x) & kVramXMask) + 3 * x, r, g, b);
        return;
    }
    // Rows and 15-bit columns wrap around VRAM, so a display that runs over the right edge
    // continues at column 0 of the same row.
    const uint16_t p = vram[row * GPU_VRAM_WIDTH + (uint32_t(d->start_x + x) & kVramXMask)];
    if (const ColorLut* lut = screen_lut()) {
        color_lut_map555(lut, p, r, g, b);
        return;
    }
    *r = uint8_t((p & 0x1F) << 3);
    *g = uint8_t(((p >> 5) & 0x1F) << 3);
    *b = uint8_t(((p >> 10) & 0x1F) << 3);
}

uint32_t gpu_display_pixel_argb(const GPUDisplayInfo* d, int x, int y)
{
    uint8_t r, g, b;
    gpu_display_pixel_rgb(d, x, y, &r, &g, &b);
    return argb(r, g, b);
}

void gpu_depth24_present_row(const GPUDisplayInfo* d, int y, uint32_t* out, int n)
{
    const int sx = int(uint32_t(d->start_x) & kVramXMask);
    const uint32_t row = uint32_t(d->start_y + y) & kVramYMask;
    // Counts the pixels that fit in the row: start 0 gives 2045 / 3 + 1 = 682, start 1022 gives 1.
    // Start 1023 needs its own case, since -1 / 3 truncates to 0 and the formula would yield 1. A
    // negative n becomes 0 to keep the clamp bounds in order.
    const int m = sx == int(kVramXMask) ? 0 : std::clamp((kVramRowBytes - 3 - 2 * sx) / 3 + 1, 0, std::max(n, 0));
    for (int i = 0; i < m; ++i) {
        uint8_t r, g, b;
        depth24_rgb(row, 2 * sx + 3 * i, &r, &g, &b);
        out[i] = argb(r, g, b);
    }
    for (int i = m; i < n; ++i)
        out[i] = kOpaqueBlack;
}

// Outside 24-bit mode there is no limit. Otherwise the bytes between the start and the right edge
// of the uploads decide: start 0 and edge 480 give 960 bytes, so 320 pixels. A start at or past
// the edge gives 0.
int gpu_depth24_rgb_limit(int vram_x, int n)
{
    if (!(g_gpu.display_depth & 1) || n == 0)
        return n;
    const uint32_t x = uint32_t(vram_x) & kVramXMask;
    if (x < g_gpu.s_d24_upload_x1) {
        const int uploaded_bytes = int(2 * (g_gpu.s_d24_upload_x1 - x));
        if (uploaded_bytes > 3)
            return std::min(uploaded_bytes / 3, n);
    }
    return 0;
}

// With the edge at 0, gpu_depth24_rgb_limit() allows no 24-bit pixels until an upload moves it.
void gpu_depth24_upload_span_reset() { g_gpu.s_d24_upload_x1 = 0; }

// Call it once per presented frame, as the call itself uses up the hold: a hold of 3 returns 1
// three times, then 0.
int gpu_depth24_present_hold_tick()
{
    if (g_gpu.s_d24_present_hold <= 0)
        return 0;
    --g_gpu.s_d24_present_hold;
    return 1;
}

// Drops a hold left from before the load, which would otherwise suppress the first frames of the
// restored state.
void gpu_depth24_on_savestate_loaded() { g_gpu.s_d24_present_hold = 0; }

int gpu_display_is_depth24() { return int(g_gpu.display_depth & 1); }

int gpu_video_standard_is_pal() { return int(g_gpu.video_mode & 1); }

void gpu_set_screen_kind(int kind)
{
    if (kind < SCREEN_RAW || kind > SCREEN_TRINITRON)
        kind = SCREEN_RAW;
    if (kind == s_screen_kind_cfg)
        return;
    s_screen_kind_cfg = kind;
    // The table is rebuilt lazily by screen_lut() at the next 15-bit pixel read; the old one stays
    // allocated until then.
    s_screen_lut_init = 0;
}

// These are raw register values, before the clamping and rounding that the display size goes
// through.
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2)
{
    if (x1)
        *x1 = int(g_gpu.h_display_x1);
    if (x2)
        *x2 = int(g_gpu.h_display_x2);
    if (y1)
        *y1 = int(g_gpu.v_display_y1);
    if (y2)
        *y2 = int(g_gpu.v_display_y2);
    if (hres1)
        *hres1 = int(g_gpu.hres1);
    if (hres2)
        *hres2 = int(g_gpu.hres2);
}
