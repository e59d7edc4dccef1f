/*
 * Turns the stream of GP0 words into drawing and VRAM uploads, one word at a time. gpu_write_gp0
 * hands each word to the handler for g_gpu.gp0_state: an idle GPU takes it as a command, the other
 * states as a packet argument, a pair of pixels or a part of a polyline. Fixed-length packets
 * gather in gp0_cmd_buf until gp0_execute_command can run them, while polylines and uploads act on
 * words as they come. Progress between words is kept in g_gpu, so a snapshot can fall in the
 * middle of a packet.
 */
#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gp0_commands.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_vram_dirty.h"
#include "runtime/core/exec_phase.h"

namespace {

inline constexpr uint16_t kMaskBit = 0x8000;
// A polyline ends at a word whose bits match this pattern, vertex or colour alike.
inline constexpr uint32_t kPolylineEndMask = 0xF000F000u;
// Only the top four bits of each half count, so 0x55555555 ends a line just as 0x50005000 does.
inline constexpr uint32_t kPolylineEndValue = 0x50005000u;
inline constexpr uint32_t kPolylineShadedBit = 0x10;  // opcode bit of the shaded polylines
// Polyline segments longer than the rasteriser's limits are skipped.
inline constexpr int32_t kMaxSegmentDx = 1024;
// Both limits are exclusive: a step of 1023 by 511 is drawn, a step of 1024 or 512 is not.
inline constexpr int32_t kMaxSegmentDy = 512;

// Polyline vertex phases.
enum : uint32_t { POLY_NO_VERTEX = 0, POLY_HAVE_VERTEX = 1, POLY_HAVE_COLOUR = 2 };

// A finished CPU-to-VRAM rectangle gathered row by row before it goes to the backend.
uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Packet lengths of the polygon opcodes 20-3F, by bits 2-4.
constexpr uint8_t kPolygonWords[8] = {4, 7, 5, 9, 6, 9, 8, 12};
// Packet lengths of the rectangle opcodes 60-7F, by bits 2-4.
constexpr uint8_t kRectangleWords[8] = {3, 4, 2, 3, 2, 3, 2, 3};

// The command word already holds the first colour, so no drawing happens before a second vertex
// arrives. The transparency is given to the renderer here and not again per segment.
void start_polyline(uint32_t word, uint32_t opcode)
{
    const uint32_t semi = (word & kSemiTransparentBit) ? 1 : 0;
    g_gpu.polyline_has_prev = POLY_NO_VERTEX;
    g_gpu.polyline_semi_trans = semi;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = gpu_color15(word);
    gr_set_semi_transparency(int(semi), int(g_gpu.semi_transparency));
    ++gp0_draw_count;
    ++gp0_opcode_count[opcode];
    g_gpu.gp0_state = (opcode & kPolylineShadedBit) ? GP0_SHADED_POLYLINE : GP0_MONO_POLYLINE;
    gp0_ring_record(&word, 1);
}

bool segment_fits(int32_t x, int32_t y)
{
    return std::abs(x - g_gpu.polyline_prev_x) < kMaxSegmentDx && std::abs(y - g_gpu.polyline_prev_y) < kMaxSegmentDy;
}

// The draw offset is added here, so the stored previous vertex already includes it and must not be
// offset again.
void polyline_vertex(uint32_t word, int32_t* x, int32_t* y)
{
    *x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
    *y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
}

void mono_polyline_word(uint32_t word)
{
    int32_t x, y;
    polyline_vertex(word, &x, &y);
    if (g_gpu.polyline_has_prev != POLY_NO_VERTEX && segment_fits(x, y))
        gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
    // The vertex becomes the next start even if its segment was skipped, so one overlong step
    // loses only itself.
    g_gpu.polyline_prev_x = x;
    g_gpu.polyline_prev_y = y;
    g_gpu.polyline_has_prev = POLY_HAVE_VERTEX;
}

void shaded_polyline_word(uint32_t word)
{
    // The first colour came with the command, so the words run vertex, colour, vertex, colour,
    // vertex; the phase tells which one this is.
    switch (g_gpu.polyline_has_prev) {
    case POLY_NO_VERTEX:
        polyline_vertex(word, &g_gpu.polyline_prev_x, &g_gpu.polyline_prev_y);
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = POLY_HAVE_VERTEX;
        break;
    case POLY_HAVE_VERTEX:
        // polyline_prev_c keeps the start colour until the segment is drawn, so the new colour
        // must not go there yet.
        g_gpu.polyline_color = gpu_color15(word);
        g_gpu.polyline_has_prev = POLY_HAVE_COLOUR;
        break;
    default: {
        int32_t x, y;
        polyline_vertex(word, &x, &y);
        if (segment_fits(x, y))
            gr_draw_shaded_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, g_gpu.polyline_prev_c, x, y,
                                g_gpu.polyline_color);
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        g_gpu.polyline_prev_c = g_gpu.polyline_color;
        g_gpu.polyline_has_prev = POLY_HAVE_VERTEX;
        break;
    }
    }
}

// Writes one uploaded pixel and advances; true when the last row is complete.
bool upload_pixel(uint16_t pixel)
{
    // Both coordinates wrap at the VRAM edge: with 1024 columns, x 1020 plus column 10 lands on
    // column 6.
    const uint32_t x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & kVramXMask;
    const uint32_t y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & kVramYMask;
    // A protected pixel is left alone, but the position below still advances, so the pixels after
    // it keep their places.
    if (!(g_gpu.check_mask_bit && (gr_vram_read(int(x), int(y)) & kMaskBit))) {
        vram[y * GPU_VRAM_WIDTH + x] = g_gpu.set_mask_bit ? uint16_t(pixel | kMaskBit) : pixel;
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(int(y));
    }
    if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
        g_gpu.vram_write_col = 0;
        if (++g_gpu.vram_write_row >= g_gpu.vram_write_h)
            return true;
    }
    return false;
}

GpuUploadHook s_upload_hook = nullptr;

// Ends a CPU-to-VRAM transfer: hands the rectangle to the backend.
void gp0_commit_cpu_to_vram()
{
    // The rectangle is read back from vram, not from the words, so the mask bit and the wrapping
    // are already applied.
    const int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y;
    const int w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
    if (w != 0) {
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                vram_write_pixels[r * w + c] =
                    vram[((y + r) & kVramYMask) * GPU_VRAM_WIDTH + ((x + c) & kVramXMask)];
    }
    gr_vram_transfer_in(x, y, w, h, vram_write_pixels);
    if (s_upload_hook != nullptr)
        s_upload_hook(x, y, w, h);
    // In 24-bit display mode a wide upload pushes the right edge of the span outwards, never back:
    // x 640 with width 480 gives 1120, held to the VRAM width.
    if (g_gpu.display_depth == 1 && w >= GPU_D24_SPAN_MIN_WIDTH && g_gpu.s_d24_present_hold <= 0)
        g_gpu.s_d24_upload_x1 = std::max(g_gpu.s_d24_upload_x1, uint32_t(std::min(x + w, GPU_VRAM_WIDTH)));
    g_gpu.gp0_state = GP0_IDLE;
    g_gpu.vram_write_remaining = 0;
}

void upload_word(uint32_t word)
{
    gpu_a0_history_note_word(word);
    // The low half is the left pixel. When it completes the rectangle the high half is padding and
    // is not stored: a 3 by 1 upload takes two words and drops the last half.
    if (upload_pixel(uint16_t(word)) || upload_pixel(uint16_t(word >> 16))) {
        gp0_commit_cpu_to_vram();
        return;
    }
    if (--g_gpu.vram_write_remaining == 0)
        gp0_commit_cpu_to_vram();
}

void idle_word(uint32_t word)
{
    const uint32_t opcode = word >> 24;
    const uint32_t n = gp0_command_word_count(opcode);
    // Polylines have no fixed length, so they leave before the packet buffer and its counters are
    // touched.
    if (n == GP0_POLYLINE_WORDS) {
        start_polyline(word, opcode);
        return;
    }
    g_gpu.gp0_cmd_buf[0] = word;
    // The packet keeps the source address of its first word, although gp0_next_source_addr may
    // change for the words after it.
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
    if (n == 1) {
        g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    g_gpu.gp0_state = GP0_COLLECTING;
    g_gpu.gp0_words_collected = 1;
    g_gpu.gp0_words_needed = int32_t(n);
}

void collect_word(uint32_t word)
{
    // The index stays inside the 16-word buffer because the longest packet in the tables has 12
    // words.
    g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected++] = word;
    if (g_gpu.gp0_words_collected == g_gpu.gp0_words_needed) {
        g_gpu.gp0_state = GP0_IDLE;  // first, so a transfer header can set its own state
        gp0_execute_command();
    }
}

bool ends_polyline(uint32_t word) { return (word & kPolylineEndMask) == kPolylineEndValue; }

}  // namespace

// Gives the full packet length, command word included, or GP0_POLYLINE_WORDS where only an end
// word closes the command. Opcode 2C gives (2C >> 2) & 7 = 3 and so 9 words; opcode 64 gives index
// 1 and so 4 words.
uint32_t gp0_command_word_count(uint32_t opcode)
{
    const uint32_t op = opcode & 0xFF;
    if (op == 0x02)
        return 3;
    if (op < 0x20)
        return 1;
    if (op < 0x40)
        return kPolygonWords[(op >> 2) & 7];
    if (op < 0x48)
        return 3;
    if (op < 0x50)
        return GP0_POLYLINE_WORDS;
    if (op < 0x58)
        return 4;
    if (op < 0x60)
        return GP0_POLYLINE_WORDS;
    if (op < 0x80)
        return kRectangleWords[(op >> 2) & 7];
    if (op < 0xA0)
        return 4;
    // Counts only the header of a transfer; pixel words are taken in the GP0_IMAGE_DATA state.
    if (op < 0xE0)
        return 3;
    return 1;  // environment words; F0-FF are one-word commands the console ignores
}

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

void gpu_write_gp0(uint32_t word)
{
    ++gp0_write_count;
    // The caller's phase is saved and put back, so a write made inside another phase returns to
    // that phase.
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = kExecPhaseGp0Write;
    switch (g_gpu.gp0_state) {
    case GP0_IDLE:
        idle_word(word);
        break;
    case GP0_COLLECTING:
        collect_word(word);
        break;
    case GP0_IMAGE_DATA:
        upload_word(word);
        break;
    case GP0_MONO_POLYLINE:
        if (ends_polyline(word))
            g_gpu.gp0_state = GP0_IDLE;
        else
            mono_polyline_word(word);
        break;
    case GP0_SHADED_POLYLINE:
        if (ends_polyline(word))
            g_gpu.gp0_state = GP0_IDLE;
        else
            shaded_polyline_word(word);
        break;
    default:
        break;
    }
    g_exec_phase = saved_phase;
}

// There is one hook: a new one replaces the last, and null turns it off. It runs after the
// renderer has received the rectangle.
void gpu_set_upload_hook(GpuUploadHook hook) { s_upload_hook = hook; }
