// Block moves of VRAM: fills and VRAM-to-VRAM copies on the GPU at the internal scale (both wrap at
// the VRAM edges exactly as the software rasteriser does, so the two copies agree), CPU writes that
// land in the CPU copy and reach the GPU as uploads (movie frames on the scan-out band of a 24-bit
// display skip them), and reads served from the CPU copy after the coherence rule.
#include <algorithm>
#include <utility>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_backend_ops.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace glr {
namespace {

constexpr int kBandMinWidth = 8;
constexpr int kMovieMinSide = 256;
constexpr int kBandHeightBelow = 8;
constexpr int kBandHeightAbove = 16;

// A run of a wrapped range that is contiguous in both the source and the destination.
struct Run {
    int offset, length;
};

// Splits [0, n) where src + j or dst + j passes the edge `size`.
int wrap_runs(int src, int dst, int n, int size, Run out[3])
{
    int cuts[4] = {0, n, n, n};
    int k = 1;
    const int a = size - src, b = size - dst;
    if (a > 0 && a < n)
        cuts[k++] = a;
    if (b > 0 && b < n && b != a)
        cuts[k++] = b;
    if (k == 3 && cuts[2] < cuts[1])
        std::swap(cuts[1], cuts[2]);
    cuts[k] = n;
    int runs = 0;
    for (int i = 0; i < k; ++i)
        if (cuts[i + 1] > cuts[i])
            out[runs++] = Run{cuts[i], cuts[i + 1] - cuts[i]};
    return runs;
}

struct Piece {
    int sx, sy, dx, dy, w, h;
};

void fill_segment(int x, int y, int w, int h)
{
    const int S = s_scale;
    glScissor(x * S, y * S, w * S, h * S);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pack_dirty_add(x, y, std::min(x + w - 1, kVramW - 1), std::min(y + h - 1, kVramH - 1));
}

void copy_piece_passes(const Piece& p)
{
    const int S = s_scale;
    glScissor(p.dx * S, p.dy * S, p.w * S, p.h * S);
    const float x0 = float(p.dx), y0 = float(p.dy), x1 = float(p.dx + p.w), y1 = float(p.dy + p.h);
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    p_glUniform2i(s_blit_u.src_off, S * (p.sx - p.dx), S * (p.sy - p.dy));
    apply_mask_stencil(s_mask_set);
    p_glUniform1i(s_blit_u.stp_pass, 1);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    apply_stencil_set_one();
    p_glUniform1i(s_blit_u.stp_pass, 2);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    pack_dirty_add(p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
}

// A transfer in 24-bit mode that looks like a movie frame landing on the scan-out band.
bool movie_frame_on_band(int x, int y, int w, int h)
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    const int bx = d.start_x & (kVramW - 1);
    const int bw = std::max(kBandMinWidth, (d.width * 3 + 1) / 2);
    const int by = d.start_y & (kVramH - 1);
    const int bh = d.height > 0 ? d.height : 1;
    if (w <= kMovieMinSide && h <= kMovieMinSide)
        return false;
    const int tx = x & (kVramW - 1), ty = y & (kVramH - 1);
    if (!(tx < bx + bw && bx < tx + w && ty < by + bh && by < ty + h))
        return false;
    const bool band_shaped = h >= bh - kBandHeightBelow && h <= bh + kBandHeightAbove && 4 * w >= 3 * bw;
    return band_shaped || 2 * int64_t(w) * h >= int64_t(bw) * bh;
}

// The scan-out band the movie frames skipped, cleared to zero in the scaled target and the raw texture.
void clear_band_on_gpu()
{
    const DirtyRect& b = s_d24_skip_fb;
    const int S = s_scale;
    flush_batches();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(b.x0 * S, b.y0 * S, (b.x1 - b.x0 + 1) * S, (b.y1 - b.y0 + 1) * S);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glScissor(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
    const GLuint zero[4] = {0, 0, 0, 0};
    glClearBufferuiv(GL_COLOR, 0, zero);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    pack_dirty_add(b.x0, b.y0, b.x1, b.y1);
    present_dirty_mark(b.x0, b.y0, b.x1, b.y1);
}

// Run before every CPU write: entering 24-bit mode sends what is queued, leaving it clears the band
// and forces fresh presents.
void depth24_upload_policy()
{
    const int d = gpu_display_is_depth24() != 0;
    // Writes queued before or during the movie stay queued: the CPU copy holds them and the GPU
    // copy must receive them too. Only movie frames on the scan-out band skip the upload.
    if (d && !s_depth24_skip_up) {
        apply_read_rule();
        flush_pending_uploads();
        s_d24_skip_fb.valid = 0;
    } else if (!d && s_depth24_skip_up) {
        if (s_raster_ok && s_d24_skip_fb.valid)
            clear_band_on_gpu();
        s_d24_skip_fb.valid = 0;
        gpu_depth24_upload_span_reset();
        force_fresh_presents();
    }
    s_depth24_skip_up = d;
}

// One block of a copy whose source is not changed by its own destination.
void copy_block(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    const int sx = src_x & (kVramW - 1), sy = src_y & (kVramH - 1);
    const int dx = dst_x & (kVramW - 1), dy = dst_y & (kVramH - 1);
    Run cols[3], rows[3];
    const int nc = wrap_runs(sx, dx, w, kVramW, cols);
    const int nr = wrap_runs(sy, dy, h, kVramH, rows);
    Piece pieces[9];
    int n = 0;
    for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c)
            pieces[n++] = Piece{(sx + cols[c].offset) & (kVramW - 1), (sy + rows[r].offset) & (kVramH - 1),
                                (dx + cols[c].offset) & (kVramW - 1), (dy + rows[r].offset) & (kVramH - 1),
                                cols[c].length, rows[r].length};
    // Every source piece is staged before any destination pixel changes, so overlapping copies read
    // the picture as it was.
    const int S = s_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    glDisable(GL_SCISSOR_TEST);
    for (int i = 0; i < n; ++i) {
        const Piece& p = pieces[i];
        p_glBlitFramebuffer(p.sx * S, p.sy * S, (p.sx + p.w) * S, (p.sy + p.h) * S, p.sx * S, p.sy * S,
                            (p.sx + p.w) * S, (p.sy + p.h) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * S, kVramH * S);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_blit_u.src, 0);
    p_glUniform1i(s_blit_u.maskset, s_mask_set);
    p_glUniform1i(s_blit_u.src_div, 1);
    p_glBindVertexArray(s_blit_vao);
    for (int i = 0; i < n; ++i)
        copy_piece_passes(pieces[i]);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
    coh_record(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(kCohCopyDst, dx, dy, dx + w - 1, dy + h - 1);
    for (int i = 0; i < n; ++i)
        present_dirty_mark(pieces[i].dx, pieces[i].dy, pieces[i].dx + pieces[i].w - 1, pieces[i].dy + pieces[i].h - 1);
}

}  // namespace
}  // namespace glr

using namespace glr;

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    if (s_cpu_auth_dual || !s_raster_ok)
        sw_fill_rect(x, y, w, h, colour);
    if (!s_raster_ok || w <= 0 || h <= 0)
        return;
    flush_batches();
    flush_pending_uploads();
    const int x0 = x & (kVramW - 1), y0 = y & (kVramH - 1);
    const int fw = std::min(w, kVramW), fh = std::min(h, kVramH);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s_scale, kVramH * s_scale);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(float(colour & kChannelMax) / kChannelMax, float((colour >> 5) & kChannelMax) / kChannelMax,
                 float((colour >> 10) & kChannelMax) / kChannelMax, 0.0f);
    glStencilMask(0xFF);
    glClearStencil(0);
    const int cw[2] = {std::min(fw, kVramW - x0), x0 + fw - kVramW};
    const int ch[2] = {std::min(fh, kVramH - y0), y0 + fh - kVramH};
    const int cx[2] = {x0, 0}, cy[2] = {y0, 0};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (cw[c] > 0 && ch[r] > 0)
                fill_segment(cx[c], cy[r], cw[c], ch[r]);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
    coh_record(kCohFill, x0, y0, x0 + fw - 1, y0 + fh - 1);
}

void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (s_cpu_auth_dual || !s_raster_ok)
        sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h);
    if (!s_raster_ok || w <= 0 || h <= 0)
        return;
    flush_batches();
    flush_pending_uploads();
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    // The console copies row by row from the top: a destination a few rows below its source reads
    // rows the copy itself already wrote. Blocks of that many rows, each staged whole, do the same.
    const int down = (dst_y - src_y) & (kVramH - 1);
    const int band = down > 0 && down < h ? down : h;
    for (int row = 0; row < h; row += band)
        copy_block(src_x, src_y + row, dst_x, dst_y + row, w, std::min(band, h - row));
}

void glb_vram_write(int x, int y, uint16_t value)
{
    // The policy runs first: a read-back it starts must not overwrite the pixel written here.
    depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & (kVramW - 1), y & (kVramH - 1), x & (kVramW - 1), y & (kVramH - 1));
}

uint16_t glb_vram_read(int x, int y)
{
    apply_read_rule();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels)
{
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (s_depth24_skip_up && w > 0 && h > 0 && movie_frame_on_band(x, y, w, h)) {
        if (w >= kVramW && h >= kVramH) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        if (gpu_display_is_depth24())
            depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(kCohTransferIn, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out)
{
    apply_read_rule();
    sw_vram_transfer_out(x, y, w, h, out);
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    apply_read_rule();
    return sw_render_display(out, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h)
{
    apply_read_rule();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}
