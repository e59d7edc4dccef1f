// The GP1 port: resets, display control and the information requests answered through GPUREAD.
#include <algorithm>
#include <cstring>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/gpu/gpu_ws_hooks.h"

namespace {

// Reset values of the registers that do not reset to zero.
inline constexpr uint32_t kResetDisplayDisabled = 1;
inline constexpr uint32_t kResetHDisplayX1 = 0x200;
inline constexpr uint32_t kResetHDisplayX2 = 0xC00;
inline constexpr uint32_t kResetVDisplayY1 = 0x10;
inline constexpr uint32_t kResetVDisplayY2 = 0x100;

// Frames during which a changed 24-bit display is not presented.
inline constexpr int32_t kD24PresentHoldFrames = 3;
inline constexpr uint32_t kGpuVersion = 2;
inline constexpr uint32_t kHRangeMask = 0xFFF;
inline constexpr uint32_t kVRangeMask = 0x3FF;

// The two work together: the cleared edge hides pixels not uploaded since, and the hold keeps the
// next three frames from being presented.
void reset_d24_span_with_hold()
{
    g_gpu.s_d24_upload_x1 = 0;
    g_gpu.s_d24_present_hold = kD24PresentHoldFrames;
}

// Keeps the last four distinct display starts, oldest first.
void note_display_start(uint32_t x)
{
    // A known start keeps its place, so the order is that of first appearance: 0, 320, 0 leaves 0,
    // 320.
    if (std::find(ws_fb_base, ws_fb_base + ws_fb_n, x) != ws_fb_base + ws_fb_n)
        return;
    if (ws_fb_n < GPU_WS_FB_MAX) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    // Shifting down drops the oldest entry; the ranges overlap, which std::copy allows because the
    // destination begins first.
    std::copy(ws_fb_base + 1, ws_fb_base + GPU_WS_FB_MAX, ws_fb_base);
    ws_fb_base[GPU_WS_FB_MAX - 1] = x;
}

// Watches for a changed picture height while in 24-bit mode. Going from 240 to 224 lines starts a
// hold; the first height seen, with none remembered, does not.
void set_vertical_range(uint32_t word)
{
    const uint32_t y1 = word & kVRangeMask, y2 = (word >> 10) & kVRangeMask;
    const bool d24 = g_gpu.display_depth == 1;
    if (y1 < y2) {
        const int32_t height = int32_t(y2 - y1);
        if (d24 && g_gpu.s_d24_prev_disp_h != 0 && g_gpu.s_d24_prev_disp_h != height)
            reset_d24_span_with_hold();
        g_gpu.s_d24_prev_disp_h = height;
    } else if (d24 && g_gpu.s_d24_prev_disp_h != 0) {
        // An empty range also starts a hold but keeps the remembered height, so returning to that
        // same height does not start another.
        reset_d24_span_with_hold();
    }
    g_gpu.v_display_y1 = y1;
    g_gpu.v_display_y2 = y2;
}

void set_display_mode(uint32_t word)
{
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    g_gpu.video_mode = (word >> 3) & 1;
    const uint32_t depth = (word >> 4) & 1;
    // Must be compared before the new depth is stored. An upload edge recorded under the other
    // depth says nothing about this picture, so it is cleared, though without a hold.
    if (depth != g_gpu.display_depth)
        g_gpu.s_d24_upload_x1 = 0;
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    // Without interlace there is no alternating field, so it goes back to 0 rather than staying on
    // the odd one.
    if (!g_gpu.vertical_interlace)
        g_gpu.interlace_field = 0;
    g_gpu.reverse_flag = (word >> 7) & 1;
    g_gpu.hres2 = (word >> 6) & 1;
}

// Puts the answer in the latch that GPUREAD returns.
void information_request(uint32_t word)
{
    switch (word & 0xF) {
    case 2:
        g_gpu.gpuread_latch = g_gpu.texture_window_value;
        break;
    case 3:
        g_gpu.gpuread_latch = g_gpu.draw_area_top << 10 | g_gpu.draw_area_left;
        break;
    case 4:
        g_gpu.gpuread_latch = g_gpu.draw_area_bottom << 10 | g_gpu.draw_area_right;
        break;
    case 5:
        // Offsets are signed and are packed as 11-bit fields, x in bits 0-10 and y in bits 11-21.
        // For x = 16 and y = -1 the result is 0x3FF810.
        g_gpu.gpuread_latch = ((uint32_t(g_gpu.draw_offset_y) << 11) & 0x3FF800) | (uint32_t(g_gpu.draw_offset_x) & 0x7FF);
        break;
    case 7:
        g_gpu.gpuread_latch = kGpuVersion;
        break;
    case 8:
        g_gpu.gpuread_latch = 0;
        break;
    default:
        // Other requests leave the latch as it was, so the previous value can still be read.
        break;
    }
}

}  // namespace

void gpu_reset_state(int clear_vram)
{
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    // Runs after the optional clear, so the backend is initialised on the final VRAM contents.
    gr_init(vram);

    // Discards a half-received packet, a running transfer and the 24-bit bookkeeping too. The
    // nonzero reset values must be written after this line or they would be lost.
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

void gpu_write_gp1(uint32_t word)
{
    // Bits 6 and 7 of the command byte are ignored, so 0x40 acts as 0x00.
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00:
        gpu_reset_state(0);
        break;
    // Abandons the packet being collected and the rest of an upload; the drawing and display
    // registers keep their values.
    case 0x01:
        g_gpu.gp0_state = GP0_IDLE;
        g_gpu.gp0_words_collected = 0;
        g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        break;
    case 0x02:
        g_gpu.irq1_flag = 0;
        break;
    case 0x03:
        // Called only when the display goes from on to off, and before the flag is updated, as the
        // test needs the old value.
        if ((word & 1) && !g_gpu.display_disabled)
            g_gpu_ws_hooks.display_off_reveal();
        g_gpu.display_disabled = word & 1;
        break;
    case 0x04:
        g_gpu.dma_direction = word & 3;
        break;
    case 0x05:
        g_gpu.display_area_x = word & kVramXMask;
        g_gpu.display_area_y = (word >> 10) & kVramYMask;
        // Just x is noted, so two buffers stacked vertically at the same x count as one start.
        note_display_start(g_gpu.display_area_x);
        break;
    case 0x06:
        g_gpu.h_display_x1 = word & kHRangeMask;
        g_gpu.h_display_x2 = (word >> 12) & kHRangeMask;
        break;
    case 0x07:
        set_vertical_range(word);
        break;
    case 0x08:
        set_display_mode(word);
        break;
    case 0x09:
        g_gpu.allow_texture_disable = word & 1;
        break;
    default:
        // The whole range 0x10-0x1F acts as an information request; the low bits of the word
        // select the register.
        if (cmd >= 0x10 && cmd <= 0x1F)
            information_request(word);
        else
            gpu_ignored_command(word);
        break;
    }
}
