// GP0 packet execution: the prelude every packet runs, then fills, copies, transfer headers,
// environment settings, lines and rectangles (polygons are in gp0_polygons.cpp).
#include <algorithm>
#include <cstdlib>

#include "runtime/core/interrupts.h"
#include "runtime/gpu/gp0_commands.h"
#include "runtime/gpu/gp0_polygons.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_ws_hooks.h"

namespace {

inline constexpr uint32_t kShadedLineBit = 0x10;
inline constexpr uint32_t kFillXMask = 0x3F0;
inline constexpr uint32_t kFillWidthRound = 15;
// Wider than the x mask so that a width rounded up to 1024 (0x400) is kept.
inline constexpr uint32_t kFillWidthMask = 0x7F0;
inline constexpr uint32_t kVariableRectMaxW = 1023;
inline constexpr uint32_t kVariableRectMaxH = 511;
inline constexpr uint32_t kTextureWindowMask = 0xFFFFF;
inline constexpr uint32_t kDrawAreaFieldMask = 0x3FF;
inline constexpr uint32_t kGp0InterruptRequest = 0x1F;
// GP0(E1) bits that mirror textured rectangles.
inline constexpr uint32_t kE1FlipXBit = 12;
inline constexpr uint32_t kE1FlipYBit = 13;
// Texels between a flipped rectangle's u and the texel its first column shows.
inline constexpr int kFlipXStartTexels = 1;

// Fixed rectangle sizes by opcode bits 3-4 (0 = variable size).
constexpr int kRectSize[4] = {0, 1, 8, 16};

uint32_t field_x(uint32_t word) { return word & kVramXMask; }
uint32_t field_y(uint32_t word) { return (word >> 16) & kVramYMask; }
// Copy and transfer sizes: 0 means the whole VRAM width or height.
uint32_t field_w(uint32_t word) { return ((word - 1) & kVramXMask) + 1; }
// Taking one off before the mask and adding it back after keeps the size between 1 and the mask
// plus 1: a field of 0 wraps to all ones and gives the maximum, while 1 stays 1.
uint32_t field_h(uint32_t word) { return (((word >> 16) - 1) & kVramYMask) + 1; }

// Sorts packets into broad groups for the statistics. Opcodes outside these ranges, such as 1F or
// E7, join no group and show up just in the per-opcode count.
void count_packet(uint32_t opcode)
{
    if (opcode <= 0x01)
        ++gp0_nop_count;
    else if (opcode == 0x02)
        ++gp0_fill_count;
    else if (opcode >= 0x20 && opcode <= 0x7F)
        ++gp0_draw_count;
    else if (opcode >= 0x80 && opcode <= 0xDF)
        ++gp0_copy_count;
    else if (opcode >= 0xE1 && opcode <= 0xE6)
        ++gp0_env_count;
}

void exec_fill()
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    // Fills work in steps of 16 pixels: x is rounded down and the width up, so x 0x15 becomes 0x10
    // and width 0x11 becomes 0x20. Unlike a copy, a width of 0 stays 0 here.
    gr_fill_rect(int(cmd[1] & kFillXMask), int(field_y(cmd[1])),
                 int(((cmd[2] & kVramXMask) + kFillWidthRound) & kFillWidthMask), int(field_y(cmd[2])),
                 gpu_color15(cmd[0]));
    g_gpu_ws_hooks.fill_wide_clear(cmd[1] & kFillXMask, field_y(cmd[1]), field_y(cmd[2]), gpu_color15(cmd[0]));
}

void exec_copy()
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    // Word 1 is the source corner, word 2 the destination corner and word 3 the size.
    gr_copy_rect(int(field_x(cmd[1])), int(field_y(cmd[1])), int(field_x(cmd[2])), int(field_y(cmd[2])),
                 int(field_w(cmd[3])), int(field_h(cmd[3])));
}

// Records the target rectangle and restarts its column and row, then switches gp0_state so that
// the words that follow count as pixels instead of a new packet.
void exec_upload_header()
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    g_gpu.vram_write_x = uint16_t(field_x(cmd[1]));
    g_gpu.vram_write_y = uint16_t(field_y(cmd[1]));
    g_gpu.vram_write_w = uint16_t(field_w(cmd[2]));
    g_gpu.vram_write_h = uint16_t(field_h(cmd[2]));
    gpu_a0_history_begin(g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h);
    g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
    // Each word holds two pixels and an odd total is rounded up: 3 x 3 = 9 pixels need 5 words.
    // Both sizes are at least 1, so at least one data word is expected.
    g_gpu.vram_write_remaining = (uint32_t(g_gpu.vram_write_w) * g_gpu.vram_write_h + 1) / 2;
    g_gpu.gp0_state = GP0_IMAGE_DATA;
}

// The pixels flow the other way here, so gp0_state is left as it is and vram_read_active marks the
// pending read instead.
void exec_download_header()
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    g_gpu.vram_read_x = uint16_t(field_x(cmd[1]));
    g_gpu.vram_read_y = uint16_t(field_y(cmd[1]));
    g_gpu.vram_read_w = uint16_t(field_w(cmd[2]));
    g_gpu.vram_read_h = uint16_t(field_h(cmd[2]));
    gpu_c0_history_begin(g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h);
    g_gpu.vram_read_active = 1;
    g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
}

// A new drawing area reaches the backend, the split-screen trace and the native-wide target.
void push_draw_area()
{
    // E3 and E4 each set one corner, yet both corners are sent each time. Between the two commands
    // the area therefore pairs a new corner with an old one.
    gr_set_draw_area(int(g_gpu.draw_area_left), int(g_gpu.draw_area_top), int(g_gpu.draw_area_right),
                     int(g_gpu.draw_area_bottom));
    g_gpu_ws_hooks.note_draw_area();
    g_gpu_ws_hooks.sync_wide_target();
}

void exec_environment(uint32_t opcode, uint32_t word)
{
    switch (opcode) {
    case 0xE1:
        // E1 just stores its fields. exec_rectangle reads the page, blend mode and flips when a
        // textured rectangle arrives, and a textured polygon replaces the page fields with its
        // own.
        g_gpu.texture_flip_x = (word >> kE1FlipXBit) & 1;
        g_gpu.texture_flip_y = (word >> kE1FlipYBit) & 1;
        g_gpu.texpage_x = word & 0xF;
        g_gpu.texpage_y = (word >> 4) & 1;
        g_gpu.semi_transparency = (word >> 5) & 3;
        g_gpu.texpage_colors = (word >> 7) & 3;
        g_gpu.dither_enabled = (word >> 9) & 1;
        g_gpu.draw_to_display = (word >> 10) & 1;
        g_gpu.texture_disable = (word >> 11) & 1;
        break;
    case 0xE2:
        g_gpu.texture_window_value = word & kTextureWindowMask;
        gr_set_texture_window(g_gpu.texture_window_value);
        break;
    case 0xE3:
        g_gpu.draw_area_left = word & kDrawAreaFieldMask;
        g_gpu.draw_area_top = (word >> 10) & kDrawAreaFieldMask;
        push_draw_area();
        break;
    case 0xE4:
        g_gpu.draw_area_right = word & kDrawAreaFieldMask;
        g_gpu.draw_area_bottom = (word >> 10) & kDrawAreaFieldMask;
        push_draw_area();
        break;
    case 0xE5:
        // The offsets are signed 11-bit fields, x in bits 0-10 and y in bits 11-21. Shifting the
        // field to the top of the word and back extends its sign: 0x7FF becomes -1 and 0x400
        // becomes -1024.
        g_gpu.draw_offset_x = int32_t(word << 21) >> 21;
        g_gpu.draw_offset_y = int32_t(word << 10) >> 21;
        // Tracks the lowest and highest vertical offset and how many offsets were set.
        g_doff_min_this = std::min(g_doff_min_this, g_gpu.draw_offset_y);
        g_doff_max_this = std::max(g_doff_max_this, g_gpu.draw_offset_y);
        ++g_doff_cnt_this;
        gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
        break;
    case 0xE6:
        g_gpu.set_mask_bit = word & 1;
        g_gpu.check_mask_bit = (word >> 1) & 1;
        gr_set_mask_bits(int(g_gpu.set_mask_bit), int(g_gpu.check_mask_bit));
        break;
    // E0, E7-EF and FF end here and change nothing.
    default:
        break;
    }
}

void exec_line(uint32_t opcode)
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    const bool shaded = (opcode & kShadedLineBit) != 0;
    // A shaded packet puts the second colour between the two vertices, which moves the second
    // vertex from word 2 to word 3. A flat line uses the command word's colour for both ends.
    const uint32_t p0 = cmd[1], c1 = shaded ? cmd[2] : cmd[0], p1 = shaded ? cmd[3] : cmd[2];
    int32_t x0 = gpu_vertex_x(p0), y0 = gpu_vertex_y(p0), x1 = gpu_vertex_x(p1), y1 = gpu_vertex_y(p1);
    g_gpu_ws_hooks.note_primitive(opcode, &x0, &y0, 1);
    // A line that spans too far is dropped whole, not clipped. The test comes before the HUD shift
    // and the draw offset, so neither affects it.
    if (std::abs(x1 - x0) > kMaxSpanX || std::abs(y1 - y0) > kMaxSpanY)
        return;
    // The hook works on an array of x values, so the two ends are copied in and back out.
    int32_t xs[2] = {x0, x1};
    g_gpu_ws_hooks.hud_shift_vertices(xs, 2);
    x0 = xs[0];
    x1 = xs[1];
    x0 += g_gpu.draw_offset_x;
    x1 += g_gpu.draw_offset_x;
    y0 += g_gpu.draw_offset_y;
    y1 += g_gpu.draw_offset_y;
    // Tested after the offset, because the drawing area is held in the same coordinates as the
    // final position.
    if (gpu_bbox_outside_draw_area(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)))
        return;
    gp0_set_semi_transparency();
    if (shaded)
        gr_draw_shaded_line(x0, y0, gpu_color15(cmd[0]), x1, y1, gpu_color15(c1));
    else
        gr_draw_line(x0, y0, x1, y1, gpu_color15(cmd[0]));
}

// Rejects a rectangle [x, x + w) x [y, y + h) that misses the drawing area.
bool rect_outside(int32_t x, int32_t y, int32_t w, int32_t h)
{
    int32_t left, right;
    g_gpu_ws_hooks.draw_area_x_bounds(&left, &right);
    // The rectangle's far edges are exclusive and the area's are inclusive, hence <= on one side
    // and > on the other. With left = 0, x = -8 and w = 8 the last column is -1, and the rectangle
    // is rejected.
    return x + w <= left || x > right || y + h <= int32_t(g_gpu.draw_area_top) ||
           y > int32_t(g_gpu.draw_area_bottom);
}

bool point_outside(int32_t x, int32_t y)
{
    int32_t left, right;
    g_gpu_ws_hooks.draw_area_x_bounds(&left, &right);
    return x < left || x > right || y < int32_t(g_gpu.draw_area_top) || y > int32_t(g_gpu.draw_area_bottom);
}

// The widescreen steps of a rectangle before the drawing offset; the drawn width, which differs
// from w when a textured sprite was squeezed (it is then drawn scaled).
int32_t widen_rectangle(bool textured, int fixed, int32_t* x, int32_t y, int32_t w, int32_t h)
{
    // A variable-size mono rectangle may be widened to fill the screen. Its HUD shift is then
    // worked out from the new width, not from w.
    if (fixed == 0 && !textured) {
        int32_t ew = w;
        g_gpu_ws_hooks.expand_fullscreen_rect(x, y, &ew, h);
        *x += g_gpu_ws_hooks.hud_shift(*x, ew);
        return ew;
    }
    // Mono 16x16 passes through with neither its position nor its width changed.
    if (fixed == 16 && !textured)
        return w;
    int32_t drawn = w;
    if (textured) {
        // The transform may move x through the pointer. It returns the squeezed width, or 0 to
        // keep w.
        const int32_t squeezed = fixed == 0 ? g_gpu_ws_hooks.sprt_variable_transform(x, y, w, h)
                                            : g_gpu_ws_hooks.sprt_fixed_transform(x, y, w);
        if (fixed == 1)
            return w;  // a single texel only moves
        if (squeezed != 0)
            drawn = squeezed;
    }
    *x += g_gpu_ws_hooks.hud_shift(*x, w);
    return drawn;
}

// Decodes the size, lets widen_rectangle adjust x and width, adds the draw offset, rejects what
// misses the area and then draws. The rejection uses the adjusted width, so it has to follow the
// widescreen step.
void exec_rectangle(uint32_t opcode)
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    const bool textured = (opcode & kTexturedBit) != 0;
    const int fixed = kRectSize[(opcode >> 3) & 3];
    int32_t x = gpu_vertex_x(cmd[1]), y = gpu_vertex_y(cmd[1]);
    g_gpu_ws_hooks.note_primitive(opcode, &x, &y, 1);
    int32_t w = fixed, h = fixed;
    if (fixed == 0) {
        // The size word follows the texture word when there is one.
        const uint32_t s = cmd[textured ? 3 : 2];
        if (textured) {
            // Textured sizes wrap at the mask, while mono sizes are clamped: a mono width of 1024
            // becomes 1023.
            w = int32_t(s & kVramXMask);
            h = int32_t((s >> 16) & kVramYMask);
        } else {
            w = int32_t(std::min(s & 0xFFFF, kVariableRectMaxW));
            h = int32_t(std::min(s >> 16, kVariableRectMaxH));
        }
        // A size of 0 draws nothing here, unlike a copy, where it stands for the whole VRAM.
        if (w <= 0 || h == 0)
            return;
    }
    const int32_t drawn_w = widen_rectangle(textured, fixed, &x, y, w, h);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;

    // Mono 1x1 is tested as a point; textured 1x1 and mono 16x16 are left to the backend's clip.
    const bool clipped_by_backend = (fixed == 1 && textured) || (fixed == 16 && !textured);
    if (fixed == 1 && !textured) {
        if (point_outside(x, y))
            return;
    } else if (!clipped_by_backend && rect_outside(x, y, drawn_w, h)) {
        return;
    }

    if (!textured) {
        gp0_set_semi_transparency();
        gr_draw_flat_rect(x, y, drawn_w, h, gpu_color15(cmd[0]));
        return;
    }
    const uint32_t t = cmd[2];
    const uint32_t clut = t >> 16;
    // A rectangle packet has no page attribute, so one is packed from the current state. Page x 5,
    // y 1, blend 2 and colours 1 give 5 + 16 + 64 + 128 = 0xD5.
    const uint32_t page = g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 |
                          g_gpu.texpage_colors << 7;
    gr_set_color_modulation(int(cmd[0] & 0xFF), int((cmd[0] >> 8) & 0xFF), int((cmd[0] >> 16) & 0xFF),
                            (cmd[0] & kRawTextureBit) ? 1 : 0);
    gp0_set_semi_transparency();
    const int u = int(t & 0xFF), v = int((t >> 8) & 0xFF);
    const uint32_t clut_x = (clut & 0x3F) * kClutXUnit, clut_y = (clut >> 6) & kVramYMask;
    // A flipped axis runs its texture span backwards. The console's backward x step starts one
    // texel past u (column i shows texel u + 1 - i); the backward y step starts at v itself.
    const bool flipped = g_gpu.texture_flip_x != 0 || g_gpu.texture_flip_y != 0;
    // With u = 16 and w = 8, a flipped row runs from 17 towards 9. A flipped column with v = 16
    // and h = 8 runs from 16 towards 8.
    const int u_start = g_gpu.texture_flip_x != 0 ? u + kFlipXStartTexels : u;
    const int u_end = g_gpu.texture_flip_x != 0 ? u_start - w : u + w;
    const int v_end = g_gpu.texture_flip_y != 0 ? v - h : v + h;
    // The plain call takes a start texel and no end, so a squeezed or flipped sprite needs the
    // scaled one. The texture ends come from w, not drawn_w: a sprite of 16 squeezed to 12 still
    // shows its 16 texels.
    if (drawn_w != w || flipped)
        gr_draw_textured_rect_scaled(x, y, drawn_w, h, u_start, v, u_end, v_end, clut_x, clut_y, page);
    else
        gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}

}  // namespace

// Expects the whole packet in gp0_cmd_buf. Every packet is counted and logged before dispatch,
// including the ones that do nothing.
void gp0_execute_command()
{
    const uint32_t word = g_gpu.gp0_cmd_buf[0];
    const uint32_t opcode = word >> 24;
    ++gp0_opcode_count[opcode];
    gp0_ring_record(g_gpu.gp0_cmd_buf, g_gpu.gp0_words_needed);
    count_packet(opcode);

    if (opcode <= 0x01)
        return;
    if (opcode == 0x02) {
        exec_fill();
    } else if (opcode == kGp0InterruptRequest) {
        g_gpu.irq1_flag = 1;
        psx_irq_raise(PSX_IRQ_GPU, 0);
    } else if ((opcode >= 0x48 && opcode <= 0x4F) || (opcode >= 0x58 && opcode <= 0x5F) ||
               (opcode >= 0xF0 && opcode <= 0xFE)) {
        // Polyline openers reach here only through a corrupted state; F0-FE do nothing on the console.
        gpu_ignored_command(word);
    } else if (opcode < 0x20) {
        // 03-1E: no-ops.
    } else if (opcode < 0x40) {
        // Bits 2-4 give texture, quad and shading. Bits 0-1 are masked off, so 2C to 2F all reach
        // the textured quad. Values without the quad bit fall to the default and are triangles.
        switch (opcode & 0x1C) {
        case 0x08:
            gp0_exec_mono_quad();
            break;
        case 0x0C:
            gp0_exec_textured_quad();
            break;
        case 0x18:
            gp0_exec_shaded_quad();
            break;
        case 0x1C:
            gp0_exec_shaded_textured_quad();
            break;
        default:
            gp0_exec_triangle(opcode);
            break;
        }
    } else if (opcode < 0x60) {
        exec_line(opcode);
    } else if (opcode < 0x80) {
        exec_rectangle(opcode);
    } else if (opcode < 0xA0) {
        exec_copy();
    } else if (opcode < 0xC0) {
        exec_upload_header();
    } else if (opcode < 0xE0) {
        exec_download_header();
    } else {
        exec_environment(opcode, word);
    }
}
