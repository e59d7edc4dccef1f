/*
 * Saves, checks and restores the GPU's register state as a fixed little-endian byte stream, and
 * prints the same state as text. One walk lists the fields in stream order, and a visitor decides
 * whether each is counted, written, read or printed, so these uses cannot drift apart. A restore
 * first reads the stream into a copy and tests it, and only then overwrites g_gpu. Three later
 * flags live in a separate rule section, which has to be applied after the main stream because
 * applying that stream clears them. VRAM pixels are not part of either section.
 */
#include "runtime/gpu/gpu_snapshot.h"

#include <algorithm>
#include <cstdio>

#include "platform/byte_io.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/gpu_ws_hooks.h"

namespace {

// Upper limit for the length of a half-collected packet, so that its remaining words still fit
// gp0_cmd_buf.
inline constexpr int32_t kMaxPacketWords = kGp0CmdWords;

// The cursor of the snapshot writer and reader: a null pointer only counts bytes.
struct PstCursor {
    // Next byte to write or read; null makes a Writer count only.
    uint8_t* p;
    const uint8_t* end;
    // Bytes passed so far, counted with or without a buffer.
    uint32_t count;
    // Once set it stays set, and later reads and writes do nothing.
    bool stopped;
};

// Tests for n more bytes and stops the cursor for good if they are missing. With 3 bytes left, a
// 4-byte field stops it, and a 2-byte field after that is refused too, although it would fit;
// otherwise later fields would be read from the wrong place.
bool pst_room(PstCursor& c, uint32_t n)
{
    if (c.stopped || (c.p != nullptr && c.end - c.p < ptrdiff_t(n))) {
        c.stopped = true;
        return false;
    }
    return true;
}

void pst_w_u32(PstCursor& c, uint32_t v)
{
    if (!pst_room(c, 4))
        return;
    if (c.p) {
        platform::le_put_u32(c.p, v);
        c.p += 4;
    }
    c.count += 4;
}

void pst_w_bytes(PstCursor& c, const uint8_t* bytes, uint32_t n)
{
    if (!pst_room(c, n))
        return;
    if (c.p) {
        std::copy(bytes, bytes + n, c.p);
        c.p += n;
    }
    c.count += n;
}

// Gives 0 once the cursor has stopped, so the caller has to look at stopped to tell this from a
// stored 0. Reading needs a real pointer; the null case works for writing only.
uint32_t pst_r_u32(PstCursor& c)
{
    if (!pst_room(c, 4))
        return 0;
    const uint32_t v = platform::le_get_u32(c.p);
    c.p += 4;
    c.count += 4;
    return v;
}

uint16_t pst_r_u16(PstCursor& c)
{
    if (!pst_room(c, 2))
        return 0;
    const uint16_t v = platform::le_get_u16(c.p);
    c.p += 2;
    c.count += 2;
    return v;
}

// Every field of the stream in order. Visitors see each field with its name; the three 24-bit span
// fields come through span() since the text dump leaves them out.
template <typename Visitor>
void gpu_snapshot_walk(Visitor& v, GPUState& s)
{
    // This order is the stream format. Adding, removing or resizing a field changes the length,
    // and gpu_snapshot_check then refuses streams saved before; swapping two fields of the same
    // size keeps the length and would go unnoticed.
    v.field("texpage_x", s.texpage_x);
    v.field("texpage_y", s.texpage_y);
    v.field("semi_transparency", s.semi_transparency);
    v.field("texpage_colors", s.texpage_colors);
    v.field("dither_enabled", s.dither_enabled);
    v.field("draw_to_display", s.draw_to_display);
    v.field("texture_disable", s.texture_disable);
    v.field("texture_window_value", s.texture_window_value);
    v.field("set_mask_bit", s.set_mask_bit);
    v.field("check_mask_bit", s.check_mask_bit);
    v.field("interlace_field", s.interlace_field);
    v.field("reverse_flag", s.reverse_flag);
    v.field("draw_area_left", s.draw_area_left);
    v.field("draw_area_top", s.draw_area_top);
    v.field("draw_area_right", s.draw_area_right);
    v.field("draw_area_bottom", s.draw_area_bottom);
    v.field("draw_offset_x", s.draw_offset_x);
    v.field("draw_offset_y", s.draw_offset_y);
    v.field("hres1", s.hres1);
    v.field("hres2", s.hres2);
    v.field("vres", s.vres);
    v.field("video_mode", s.video_mode);
    v.field("display_depth", s.display_depth);
    v.field("vertical_interlace", s.vertical_interlace);
    v.field("display_disabled", s.display_disabled);
    v.field("irq1_flag", s.irq1_flag);
    v.field("dma_direction", s.dma_direction);
    v.field("lcf", s.lcf);
    v.field("display_area_x", s.display_area_x);
    v.field("display_area_y", s.display_area_y);
    v.field("h_display_x1", s.h_display_x1);
    v.field("h_display_x2", s.h_display_x2);
    v.field("v_display_y1", s.v_display_y1);
    v.field("v_display_y2", s.v_display_y2);
    v.field("gpuread_latch", s.gpuread_latch);
    v.field("gp0_state", s.gp0_state);
    // Saves the whole buffer, including words left from earlier packets, so the length does not
    // depend on the GP0 state.
    for (int i = 0; i < kGp0CmdWords; ++i)
        v.cmd_word(i, s.gp0_cmd_buf[i]);
    v.field("gp0_words_collected", s.gp0_words_collected);
    v.field("gp0_words_needed", s.gp0_words_needed);
    v.field("gp0_next_source_addr", s.gp0_next_source_addr);
    v.field("gp0_cmd_source_addr", s.gp0_cmd_source_addr);
    v.field("polyline_color", s.polyline_color);
    v.field("polyline_prev_x", s.polyline_prev_x);
    v.field("polyline_prev_y", s.polyline_prev_y);
    v.field("polyline_prev_c", s.polyline_prev_c);
    v.field("polyline_semi_trans", s.polyline_semi_trans);
    v.field("polyline_has_prev", s.polyline_has_prev);
    v.field("vram_write_x", s.vram_write_x);
    v.field("vram_write_y", s.vram_write_y);
    v.field("vram_write_w", s.vram_write_w);
    v.field("vram_write_h", s.vram_write_h);
    v.field("vram_write_col", s.vram_write_col);
    v.field("vram_write_row", s.vram_write_row);
    v.field("vram_write_remaining", s.vram_write_remaining);
    v.field("vram_read_active", s.vram_read_active);
    v.field("vram_read_x", s.vram_read_x);
    v.field("vram_read_y", s.vram_read_y);
    v.field("vram_read_w", s.vram_read_w);
    v.field("vram_read_h", s.vram_read_h);
    v.field("vram_read_col", s.vram_read_col);
    v.field("vram_read_row", s.vram_read_row);
    // Still part of the binary stream: Writer and Reader treat a span like a field, and only
    // Dumper skips it.
    v.span(s.s_d24_upload_x1);
    v.span(s.s_d24_present_hold);
    v.span(s.s_d24_prev_disp_h);
}

struct Writer {
    PstCursor c;
    void field(const char*, uint32_t& v) { pst_w_u32(c, v); }
    // Negative values go out as two's complement, so -1 is stored as FFFFFFFF and Reader turns it
    // back.
    void field(const char*, int32_t& v) { pst_w_u32(c, uint32_t(v)); }
    void field(const char*, uint16_t& v)
    {
        // Takes exactly two bytes with no padding, so the stream is not a memory copy of GPUState.
        uint8_t b[2];
        platform::le_put_u16(b, v);
        pst_w_bytes(c, b, 2);
    }
    void cmd_word(int, uint32_t& v) { pst_w_u32(c, v); }
    template <typename T>
    void span(T& v) { field(nullptr, v); }
};

struct Reader {
    PstCursor c;
    void field(const char*, uint32_t& v) { v = pst_r_u32(c); }
    void field(const char*, int32_t& v) { v = int32_t(pst_r_u32(c)); }
    void field(const char*, uint16_t& v) { v = pst_r_u16(c); }
    void cmd_word(int, uint32_t& v) { v = pst_r_u32(c); }
    template <typename T>
    void span(T& v) { field(nullptr, v); }
};

struct Dumper {
    char* buf;
    int size;
    int pos;
    bool error;
    // Adds one name and value in hex, cutting the text where the buffer ends.
    void append(const char* fmt, const char* name, unsigned long long value)
    {
        if (error || pos >= size - 1)
            return;
        const int n = name ? std::snprintf(buf + pos, size_t(size - pos), fmt, name, value)
                           : std::snprintf(buf + pos, size_t(size - pos), fmt, value);
        if (n < 0)
            error = true;
        else
            pos = std::min(pos + n, size - 1);
    }
    void field(const char* name, uint32_t& v) { append(" %s %llx", name, v); }
    // Goes through uint32_t first, so -1 prints as ffffffff and not as sixteen digits.
    void field(const char* name, int32_t& v) { append(" %s %llx", name, uint32_t(v)); }
    void field(const char* name, uint16_t& v) { append(" %s %llx", name, v); }
    void cmd_word(int i, uint32_t& v)
    {
        if (error || pos >= size - 1)
            return;
        const int n = std::snprintf(buf + pos, size_t(size - pos), " gp0_cmd_buf%d %08x", i, v);
        if (n < 0)
            error = true;
        else
            pos = std::min(pos + n, size - 1);
    }
    template <typename T>
    void span(T&) {}
};

// A stream this GPU could have written: its packet and transfer positions stay inside their buffers.
bool restorable(const GPUState& s)
{
    // gpu_write_gp0 drops words in an unknown state, so the GPU would never leave it.
    if (s.gp0_state > GP0_SHADED_POLYLINE)
        return false;
    // collect_word adds a word and then tests for equality. A packet saved as 12 of 12 would step
    // to 13, miss the test and run on past the buffer.
    if (s.gp0_state == GP0_COLLECTING &&
        !(s.gp0_words_collected >= 1 && s.gp0_words_collected < s.gp0_words_needed &&
          s.gp0_words_needed <= kMaxPacketWords))
        return false;
    // The finished upload is gathered in a buffer of one full VRAM, so a larger rectangle would
    // overrun it. The start position needs no test, as it is masked on use.
    return s.vram_write_w <= GPU_VRAM_WIDTH && s.vram_write_h <= GPU_VRAM_HEIGHT;
}

// The stream read into s: false when it ran short.
bool read_stream(const void* buf, uint32_t len, GPUState& s)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    // The cast only fits the shared cursor type; Reader does not write through the pointer.
    Reader r{{const_cast<uint8_t*>(p), p + len, 0, false}};
    // On a short stream s is still changed: the fields after the shortage become 0. Use a copy
    // unless the length has been checked.
    gpu_snapshot_walk(r, s);
    return !r.c.stopped;
}

}  // namespace

// Gets the size by walking the state with no buffer. The present fields add up to 288 bytes.
int gpu_snapshot_bytes()
{
    Writer w{{nullptr, nullptr, 0, false}};
    GPUState copy = g_gpu;
    gpu_snapshot_walk(w, copy);
    return int(w.c.count);
}

// The buffer must hold gpu_snapshot_bytes() bytes. A null one writes nothing.
void gpu_snapshot_write(void* buf)
{
    const int bytes = gpu_snapshot_bytes();
    uint8_t* p = static_cast<uint8_t*>(buf);
    Writer w{{p, p ? p + bytes : nullptr, 0, false}};
    gpu_snapshot_walk(w, g_gpu);
}

// The stream is read over a copy of the current state: false for a length this GPU does not write
// or a state it could not have saved.
int gpu_snapshot_check(const void* buf, uint32_t len)
{
    if (len != uint32_t(gpu_snapshot_bytes()) || buf == nullptr)
        return 0;
    // Works on a copy, so a refused stream leaves the running GPU as it was.
    GPUState s = g_gpu;
    return read_stream(buf, len, s) && restorable(s) ? 1 : 0;
}

// Call only after gpu_snapshot_check has accepted the same buffer and length, since the result of
// the read is not looked at here.
void gpu_snapshot_apply(const void* buf, uint32_t len)
{
    read_stream(buf, len, g_gpu);  // runs to the end: the check read the same stream
    // Kept in the rule section, which follows; a state without one has them clear.
    g_gpu.texture_flip_x = 0;
    g_gpu.texture_flip_y = 0;
    g_gpu.allow_texture_disable = 0;
    // The renderer is told its draw area by call and does not see g_gpu change, so the restored
    // area is passed on before the wide target is brought in line.
    gr_set_draw_area(int(g_gpu.draw_area_left), int(g_gpu.draw_area_top), int(g_gpu.draw_area_right),
                     int(g_gpu.draw_area_bottom));
    g_gpu_ws_hooks.sync_wide_target();
}

void gpu_rules_snapshot_write(uint8_t* out)
{
    platform::le_put_u32(out, g_gpu.texture_flip_x);
    platform::le_put_u32(out + 4, g_gpu.texture_flip_y);
    platform::le_put_u32(out + 8, g_gpu.allow_texture_disable);
}

// Refuses any word other than 0 or 1. The length is tested first, so the loop stays inside the
// input.
int gpu_rules_snapshot_check(const uint8_t* in, uint32_t len)
{
    if (len != kGpuRulesSnapshotBytes)
        return 0;
    for (uint32_t at = 0; at < kGpuRulesSnapshotBytes; at += 4)
        if (platform::le_get_u32(in + at) > 1)
            return 0;
    return 1;
}

// Run after gpu_snapshot_apply, which would otherwise clear these flags again; the values are
// taken without a test.
void gpu_rules_snapshot_apply(const uint8_t* in)
{
    g_gpu.texture_flip_x = platform::le_get_u32(in);
    g_gpu.texture_flip_y = platform::le_get_u32(in + 4);
    g_gpu.allow_texture_disable = platform::le_get_u32(in + 8);
}

// Restores all or nothing. The rule flags end up clear, as no rule section is read here.
int gpu_snapshot_read(const void* buf, uint32_t len)
{
    if (!gpu_snapshot_check(buf, len))
        return 0;
    gpu_snapshot_apply(buf, len);
    return 1;
}

int gpu_cosim_snapshot_bytes() { return gpu_snapshot_bytes(); }

void gpu_cosim_snapshot_write(void* buf) { gpu_snapshot_write(buf); }

// Leaves a NUL-terminated line, cut to size if needed; a size of 1 gives an empty string.
void gpu_cosim_dump(char* buf, int size)
{
    if (buf == nullptr || size < 1)
        return;
    buf[0] = '\0';
    Dumper d{buf, size, 0, false};
    GPUState copy = g_gpu;
    gpu_snapshot_walk(d, copy);
    // The newline needs one place before the NUL, so a text without it has filled the buffer.
    if (!d.error && d.pos < size - 1) {
        buf[d.pos++] = '\n';
        buf[d.pos] = '\0';
    }
    // A formatting error empties the text, so a partial dump is not taken for a full one.
    if (d.error)
        buf[0] = '\0';
}
