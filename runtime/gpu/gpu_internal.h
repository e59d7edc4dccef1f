// The GPU core's own state (defined in gpu_state.cpp), shared by its modules (ports, GP0 commands,
// GP1, display read-out, vblank, snapshot, diagnostics), and the decoding of command words.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu.h"

inline constexpr uint32_t kVramXMask = GPU_VRAM_WIDTH - 1;
inline constexpr uint32_t kVramYMask = GPU_VRAM_HEIGHT - 1;
inline constexpr int kGp0CmdWords = 16;
inline constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

// Bits of a GP0 drawing command word, and the units and limits of its fields.
inline constexpr uint32_t kRawTextureBit = 1u << 24;
inline constexpr uint32_t kSemiTransparentBit = 1u << 25;
inline constexpr uint32_t kTexturedBit = 0x04;  // in the command byte
inline constexpr uint32_t kClutXUnit = 16;
inline constexpr int32_t kMaxSpanX = 1023;
inline constexpr int32_t kMaxSpanY = 511;
// CPU-to-VRAM uploads at least this wide move the 24-bit upload span.
inline constexpr int GPU_D24_SPAN_MIN_WIDTH = 256;

// GP0 machine states.
enum : uint32_t {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_IMAGE_DATA = 2,
    GP0_MONO_POLYLINE = 3,
    GP0_SHADED_POLYLINE = 4,
};

// The GPU register state, in the order of the snapshot stream.
struct GPUState {
    uint32_t texpage_x;
    uint32_t texpage_y;
    uint32_t semi_transparency;
    uint32_t texpage_colors;
    uint32_t dither_enabled;
    uint32_t draw_to_display;
    uint32_t texture_disable;
    uint32_t texture_window_value;
    uint32_t set_mask_bit;
    uint32_t check_mask_bit;
    uint32_t interlace_field;
    uint32_t reverse_flag;
    uint32_t draw_area_left;
    uint32_t draw_area_top;
    uint32_t draw_area_right;
    uint32_t draw_area_bottom;
    int32_t draw_offset_x;
    int32_t draw_offset_y;
    uint32_t hres1;
    uint32_t hres2;
    uint32_t vres;
    uint32_t video_mode;
    uint32_t display_depth;
    uint32_t vertical_interlace;
    uint32_t display_disabled;
    uint32_t irq1_flag;
    uint32_t dma_direction;
    uint32_t lcf;
    uint32_t display_area_x;
    uint32_t display_area_y;
    uint32_t h_display_x1;
    uint32_t h_display_x2;
    uint32_t v_display_y1;
    uint32_t v_display_y2;
    uint32_t gpuread_latch;
    uint32_t gp0_state;
    uint32_t gp0_cmd_buf[kGp0CmdWords];
    int32_t gp0_words_collected;
    int32_t gp0_words_needed;
    uint32_t gp0_next_source_addr;
    uint32_t gp0_cmd_source_addr;
    uint16_t polyline_color;
    int32_t polyline_prev_x;
    int32_t polyline_prev_y;
    uint16_t polyline_prev_c;
    uint32_t polyline_semi_trans;
    uint32_t polyline_has_prev;
    uint16_t vram_write_x;
    uint16_t vram_write_y;
    uint16_t vram_write_w;
    uint16_t vram_write_h;
    uint16_t vram_write_col;
    uint16_t vram_write_row;
    uint32_t vram_write_remaining;
    uint32_t vram_read_active;
    uint16_t vram_read_x;
    uint16_t vram_read_y;
    uint16_t vram_read_w;
    uint16_t vram_read_h;
    uint16_t vram_read_col;
    uint16_t vram_read_row;
    uint32_t s_d24_upload_x1;
    int32_t s_d24_present_hold;
    int32_t s_d24_prev_disp_h;
    // Saved in the snapshot's rule section, not in the GPU section's fixed layout.
    uint32_t texture_flip_x;         // GP0(E1) bit 12: textured rectangles step u backwards
    uint32_t texture_flip_y;         // GP0(E1) bit 13: textured rectangles step v backwards
    uint32_t allow_texture_disable;  // GP1(09) bit 0
};

extern GPUState g_gpu;
extern uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

extern uint32_t gpustat_poll_count;

// Packet counters (they only grow).
extern uint64_t gp0_write_count;
extern uint64_t gp0_nop_count;
extern uint64_t gp0_fill_count;
extern uint64_t gp0_draw_count;
extern uint64_t gp0_copy_count;
extern uint64_t gp0_env_count;
extern uint32_t gp0_opcode_count[256];

// Draw-offset statistics of the current frame (rolled over at vblank); a frame without any starts
// from these bounds.
inline constexpr int32_t kNoOffsetMin = 0x7FFFFFFF;
inline constexpr int32_t kNoOffsetMax = -0x7FFFFFFF;
extern int32_t g_doff_min_this;
extern int32_t g_doff_max_this;
extern uint32_t g_doff_cnt_this;

// 15-bit form of a 24-bit command colour 0xBBGGRR.
inline uint16_t gpu_color15(uint32_t bgr)
{
    return uint16_t(((bgr & 0xFF) >> 3) | (((bgr >> 8) & 0xFF) >> 3) << 5 | (((bgr >> 16) & 0xFF) >> 3) << 10);
}

// The 11-bit two's-complement coordinates of a vertex word.
inline int32_t gpu_vertex_x(uint32_t word) { return int32_t(word << 21) >> 21; }
inline int32_t gpu_vertex_y(uint32_t word) { return int32_t(word << 5) >> 21; }
