// The drawing state's setters in the backend table: each keeps its value for the GPU copy and hands
// it to the software rasteriser; the mask check rebuilds the stencils when it turns on, and a new
// drawing area or offset closes the open batches first.
#include "runtime/gpu/opengl/gl_backend_ops.h"
#include "runtime/gpu/opengl/gl_internal.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace glr {
namespace {

constexpr float kFixedOne = 65536.0f;
constexpr int kWindowFieldBits = 5;
constexpr uint32_t kWindowFieldMask = 0x1F;

// Derives stencil bit 0 of a target from its own colour. The colour is first copied to the scratch
// target, because a texture can't be sampled while it is attached to the framebuffer being drawn.
// The scratch target must be at least width by height.
void rebuild_target_stencil(GLuint fbo, int width, int height)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // The scissor also clips blits, so a leftover drawing area would leave part of the copy stale.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    // The clear obeys both the stencil write mask and the scissor, so both are set before it.
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    // Each fragment the program keeps writes 1; pixels without one keep the 0 from the clear.
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_stencil_u_src, 0);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // restore_default_state() doesn't touch the colour mask, so without this line later passes
    // would draw nothing visible.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_default_state();
}

void rebuild_all_stencils()
{
    rebuild_target_stencil(s_hr_fbo, kVramW * s_scale, kVramH * s_scale);
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] != 0)
            rebuild_target_stencil(s_wide_fbo[i], g_wide_w * s_scale, kVramH * s_scale);
}

}  // namespace
}  // namespace glr

using namespace glr;

void glb_set_texture_filter(int on)
{
    s_tex_filter = on != 0;
    sw_set_texture_filter(on);
}

int glb_texture_filter() { return s_tex_filter; }

void glb_set_semi_transparency(int enable, int mode)
{
    s_semi_en = enable;
    // Masking keeps the mode in 0..3 (5 becomes 1), clear of kSemiDualSource, which is 4. The
    // software rasteriser gets the unmasked value.
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enable, mode);
}

void glb_set_mask_bits(int set, int check)
{
    // Batches are flushed while s_mask_check is still 0, because apply_mask_stencil() reads the
    // flag at the time it is called. Uploads go next, so the stencil is derived from current
    // colour. A stencil already marked valid isn't rebuilt.
    if (check && !s_mask_check) {
        flush_batches();
        if (s_raster_ok) {
            flush_pending_uploads();
            if (!s_stencil_valid) {
                rebuild_all_stencils();
                s_stencil_valid = 1;
            }
        }
    }
    s_mask_set = set;
    s_mask_check = check;
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word)
{
    // Four 5-bit fields from the low end: 0x20C41 gives mask 1, 2 and offset 3, 4.
    s_tw_mask_x = int(word & kWindowFieldMask);
    s_tw_mask_y = int((word >> kWindowFieldBits) & kWindowFieldMask);
    s_tw_off_x = int((word >> (2 * kWindowFieldBits)) & kWindowFieldMask);
    s_tw_off_y = int((word >> (3 * kWindowFieldBits)) & kWindowFieldMask);
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    s_pc_valid = valid;
    if (valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            // The input is 16.16 fixed point, so 98304 becomes 1.5. An invalid call leaves the old
            // coordinates in place, so s_pc_valid must be tested before using them.
            s_pc_x[i] = float(xs[i]) / kFixedOne;
            s_pc_y[i] = float(ys[i]) / kFixedOne;
        }
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    // One zero, negative or NaN q turns the GPU copy's flag off for the whole triangle, while the
    // software rasteriser still receives the caller's flag.
    s_pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2)
{
    // Triangles already queued belong to the old area, and hr_begin() takes its scissor from the
    // s_area values, so the flush must come before they change. They are then read back from the
    // rasteriser, so both copies clip to the area it holds.
    flush_batches();
    sw_set_draw_area(x1, y1, x2, y2);
    sw_get_draw_area(&s_area_x1, &s_area_y1, &s_area_x2, &s_area_y2);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int /*x*/, int /*y*/) { flush_batches(); }
