// VRAM coherence between the CPU copy and the GPU copy: the upload list and its uploads, the pack
// of the scaled target into the raw texture, the read-back, the scan-out band of 24-bit (movie)
// frames, and the restage after a load.
#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/env_switch.h"
#include "runtime/core/session_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/opengl/gl_renderer.h"

namespace glr {

// Keeps two copies of VRAM in step: s_vram on the CPU side, and the scaled target with its raw
// 16-bit texture on the GPU side. CPU changes gather as rectangles in up_add and reach both GPU
// images in flush_cpu_upload. In the other direction ensure_cpu packs the drawn area into the raw
// texture and reads it all into s_vram. apply_read_rule decides from s_gpu_dirty and
// s_cpu_auth_dual whether a CPU read needs that. Queued batches are flushed before either
// movement, or drawing and copying would change places.
UploadList s_up{};
// Bounding box of what awaits packing, in unscaled VRAM pixels with both corners inclusive.
DirtyRect s_pack_dirty{};
int s_depth24_skip_up = 0;
DirtyRect s_d24_skip_fb{};

namespace {

constexpr int kBandMinWidth = 8;

platform::EnvSwitch s_perf_diag_switch("PSX_RUNTIME_PERF_DIAG");

uint64_t now_ticks() { return SDL_GetPerformanceCounter(); }

void convert_rect(const UpRect& r)
{
    const int w = r.x1 - r.x0 + 1;
    uint32_t* out = s_conv;
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint16_t* row = s_vram + y * kVramW + r.x0;
        for (int i = 0; i < w; ++i) {
            const uint32_t p = row[i];
            // Five-bit channels move to the top of a byte without filling the low bits, so 31
            // becomes 248 and not 255. The mask bit turns into alpha 0 or 255.
            const uint32_t rr = (p & 31u) << 3, gg = ((p >> 5) & 31u) << 3, bb = ((p >> 10) & 31u) << 3;
            const uint32_t a = (p & kMaskBit) ? 0xFFu : 0u;
            *out++ = rr | (gg << 8) | (bb << 16) | (a << 24);
        }
    }
}

void blit_rect_quad(float x0, float y0, float x1, float y1)
{
    // Two triangles that share a diagonal. The far edges are exclusive here, which is why the
    // caller adds 1 to the inclusive x1 and y1.
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
}

}  // namespace

bool perf_diag_on() { return s_perf_diag_switch.on_nonempty(); }

void pack_dirty_add(int x0, int y0, int x1, int y1)
{
    DirtyRect& p = s_pack_dirty;
    if (!p.valid) {
        p = DirtyRect{1, x0, y0, x1, y1};
        return;
    }
    // One box covers all additions, so 0..9 and 100..109 on an axis become 0..109 and the gap is
    // packed as well.
    p.x0 = std::min(p.x0, x0);
    p.y0 = std::min(p.y0, y0);
    p.x1 = std::max(p.x1, x1);
    p.y1 = std::max(p.y1, y1);
}

void up_add(int x0, int y0, int x1, int y1)
{
    // Only the far corner is clamped. The near corner must not be negative, because convert_rect
    // indexes s_vram with it.
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x0 > x1 || y0 > y1)
        return;
    const UpRect r{x0, y0, x1, y1};
    if (up_merge(s_up, r) != UpMerge::Full)
        return;
    // A full list is uploaded, which empties it and makes room for the second merge. Before the
    // pipeline is up no upload is possible, so the list is collapsed to take the new rectangle.
    if (s_raster_ok) {
        flush_cpu_upload();
        up_merge(s_up, r);
    } else {
        up_collapse(s_up, r);
    }
}

void up_add_transfer(int x, int y, int w, int h)
{
    UpRect parts[4];
    const int n = gpu_upload::split_transfer(x, y, w, h, parts);
    for (int i = 0; i < n; ++i)
        up_add(parts[i].x0, parts[i].y0, parts[i].x1, parts[i].y1);
}

void flush_cpu_upload()
{
    if (s_up.count == 0)
        return;
    // Primitives queued earlier must still sample the old texels, so they are drawn before the
    // textures change.
    flush_batches();
    UploadList list = s_up;
    s_up.count = 0;
    // Without a pipeline the list is dropped. Nothing is lost by that, as reset_coherence_state
    // queues the whole of VRAM when a context is built.
    if (!s_raster_ok)
        return;
    const bool diag = perf_diag_on();
    uint64_t t0 = diag ? now_ticks() : 0, convert = 0, upload = 0;
    int pixels = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int i = 0; i < list.count; ++i) {
        const UpRect& r = list.rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        pixels += w * h;
        coh_record(kCohUpload, r.x0, r.y0, r.x1, r.y1);
        const uint64_t c0 = diag ? now_ticks() : 0;
        convert_rect(r);
        const uint64_t c1 = diag ? now_ticks() : 0;
        convert += c1 - c0;
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // The raw texture is filled straight from s_vram, whose rows are kVramW texels apart,
        // whereas s_conv is tightly packed. Both settings are put back for the next rectangle's
        // s_conv upload.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        s_vram + r.y0 * kVramW + r.x0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        upload += diag ? now_ticks() - c1 : 0;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint64_t d0 = diag ? now_ticks() : 0;
    const int S = s_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * S, kVramH * S);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glUniform1i(s_blit_u.src, 0);
    p_glUniform1i(s_blit_u.maskset, 0);
    p_glUniform1i(s_blit_u.src_div, S);
    p_glUniform2i(s_blit_u.src_off, 0, 0);
    p_glBindVertexArray(s_blit_vao);
    // The stencil reference is fixed for a whole draw, so each rectangle is drawn twice: stp_pass
    // 1 writes stencil 0 and stp_pass 2 writes stencil 1, which keeps the mask bit in the stencil.
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < list.count; ++i) {
        const UpRect& r = list.rects[i];
        // Inclusive corners become a scaled size: x 10..19 at scale 4 gives a scissor from 40 with
        // width 40.
        glScissor(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
        blit_rect_quad(float(r.x0), float(r.y0), float(r.x1 + 1), float(r.y1 + 1));
        glStencilFunc(GL_ALWAYS, 0, 1);
        p_glUniform1i(s_blit_u.stp_pass, 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glStencilFunc(GL_ALWAYS, 1, 1);
        p_glUniform1i(s_blit_u.stp_pass, 2);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
    if (diag) {
        // Counts flushes, rectangles and pixels, then ticks for converting, uploading and drawing.
        // The ticks measure the CPU side of the calls, not the GPU's work.
        s_rt_up_diag[0] += 1;
        s_rt_up_diag[1] += uint64_t(list.count);
        s_rt_up_diag[2] += uint64_t(pixels);
        s_rt_up_diag[3] += convert;
        s_rt_up_diag[4] += upload;
        s_rt_up_diag[5] += now_ticks() - d0;
        (void)t0;
    }
}

void pack_flush()
{
    if (!s_pack_dirty.valid || !s_raster_ok)
        return;
    const DirtyRect r = s_pack_dirty;
    coh_record(kCohPack, r.x0, r.y0, r.x1, r.y1);
    s_pack_dirty.valid = 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, kVramW, kVramH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_pack_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(s_pack_u_hr, 0);
    p_glUniform1i(s_pack_u_scale, s_scale);
    // The three vertices come without a buffer, but a vertex array must still be bound. The
    // scissor cuts the full-screen triangle down to the dirty box.
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_default_state();
}

void ensure_cpu()
{
    flush_batches();
    if (s_raster_ok) {
        // The read-back overwrites the whole of s_vram, so CPU writes still waiting for upload
        // must reach the GPU first, and the pack must follow them.
        flush_pending_uploads();
        pack_flush();
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_vram);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    s_gpu_dirty = 0;
    coh_record(kCohReadback, 0, 0, kVramW - 1, kVramH - 1);
}

void apply_read_rule()
{
    if (!s_raster_ok || !s_gpu_dirty)
        return;
    // In dual mode s_vram already is the authority, so clearing the flag is enough and no pixels
    // are read back.
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
    } else if (psx_netplay_active()) {
        // Peers must never depend on this host's GPU: rather than dropping what only the GPU holds
        // at every read, the software copy becomes authoritative for good.
        std::printf("corvane: GL netplay without dual-raster mode: the software rasteriser becomes authoritative\n");
        gl_renderer_set_cpu_auth_dual(1);
    } else {
        ensure_cpu();
    }
}

void depth24_mark_scanout_band()
{
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = d.start_x & (kVramW - 1);
    // A 24-bit pixel takes one and a half VRAM pixels, rounded up: a width of 320 covers 480. Very
    // small widths still mark kBandMinWidth pixels.
    const int band_w = std::max(kBandMinWidth, (d.width * 3 + 1) / 2);
    const int x1 = std::min(x0 + band_w - 1, kVramW - 1);
    const int y0 = d.start_y & (kVramH - 1);
    const int y1 = std::min(y0 + std::max(d.height, 1) - 1, kVramH - 1);
    DirtyRect& b = s_d24_skip_fb;
    if (!b.valid) {
        b = DirtyRect{1, x0, y0, x1, y1};
        return;
    }
    b.x0 = std::min(b.x0, x0);
    b.y0 = std::min(b.y0, y0);
    b.x1 = std::max(b.x1, x1);
    b.y1 = std::max(b.y1, y1);
}

void reset_coherence_state()
{
    s_pack_dirty.valid = 0;
    s_up.count = 0;
    // The old entries are gone by now, so this single rectangle makes the next flush rebuild the
    // GPU copy from s_vram.
    up_add(0, 0, kVramW - 1, kVramH - 1);
    s_gpu_dirty = 0;
    s_stencil_valid = 1;
    wide_reset_slots();
    present_dirty_set_all();
}

}  // namespace glr

using namespace glr;

void gl_renderer_flush_cpu_uploads()
{
    if (!s_raster_ok)
        return;
    flush_batches();
    flush_pending_uploads();
}

void gl_renderer_sync_cpu() { apply_read_rule(); }

void gl_renderer_set_cpu_auth_dual(int on)
{
    s_cpu_auth_dual = on != 0;
    if (on)
        s_gpu_dirty = 0;
}

int gl_renderer_cpu_auth_dual() { return s_cpu_auth_dual; }

void gl_renderer_restage_vram_after_savestate()
{
    if (!s_raster_ok || s_vram == nullptr)
        return;
    flush_batches();
    s_up.count = 0;
    s_d24_skip_fb.valid = 0;
    s_depth24_skip_up = 0;
    // The loaded picture replaces whatever was drawn since the last read-back.
    s_pack_dirty.valid = 0;
    up_add(0, 0, kVramW - 1, kVramH - 1);
    flush_cpu_upload();
    // The flag and the band are set after the full upload, so the loaded movie frame has already
    // reached the GPU.
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (s_cpu_auth_dual)
        s_gpu_dirty = 0;
}

