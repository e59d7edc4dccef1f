// The flat and textured batches: primitives that share a key are drawn by one call, and each
// flush draws the passes its semi-transparency and mask flags need, then the native-wide copy.
#include "runtime/gpu/opengl/gl_internal.h"

namespace glr {

namespace {

// The vertex count of the batch being drawn, for the native-wide redraw.
int s_draw_n = 0;

void x_range(const float* v, int n, int stride, float* min_x, float* max_x)
{
    float lo = v[0], hi = v[0];
    for (int i = 1; i < n; ++i) {
        const float x = v[i * stride];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    *min_x = lo;
    *max_x = hi;
}

void draw_flat_vertices() { glDrawArrays(GL_TRIANGLES, 0, s_draw_n); }

void set_semipass(int pass) { p_glUniform1i(tex_uniforms(s_tb_filter).semipass, pass); }

// The passes of a textured batch with semi value b: -1 one opaque pass; 0..3 the texels without
// bit 15 opaque, then those with it blended; 4 one dual-source pass. Every pass writes the mask-set
// flag into alpha and stencil alike, so the stencil stays exact.
void tex_batch_draw_passes()
{
    const int b = s_tb_semi;
    p_glUniform1i(tex_uniforms(s_tb_filter).semimode, b < 0 ? 0 : b);
    apply_mask_stencil(s_tb_mask);
    if (b == kSemiDualSource) {
        apply_dual_source_blend();
        set_semipass(0);
        glDrawArrays(GL_TRIANGLES, 0, s_draw_n);
        return;
    }
    glDisable(GL_BLEND);
    set_semipass(b < 0 ? 0 : 1);
    glDrawArrays(GL_TRIANGLES, 0, s_draw_n);
    if (b < 0)
        return;
    apply_psx_blend(b);
    set_semipass(2);
    glDrawArrays(GL_TRIANGLES, 0, s_draw_n);
}

}  // namespace

void flush_flat_batch()
{
    if (s_fb_n == 0)
        return;
    s_draw_n = s_fb_n;
    s_fb_n = 0;
    if (!s_raster_ok)
        return;
    hr_begin();
    apply_psx_blend(s_fb_semi);
    apply_mask_stencil(s_fb_mask);
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s_draw_n * kFlatFloats * sizeof(float)), s_fb, GL_STREAM_DRAW);
    draw_flat_vertices();
    if (g_wide_cur != 0 && !s_wide_suppress) {
        float lo, hi;
        x_range(s_fb, s_draw_n, kFlatFloats, &lo, &hi);
        wide_extra_draw(WideProgram::Flat, 0, lo, hi, false, draw_flat_vertices);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    restore_default_state();
}

void flush_tex_batch()
{
    if (s_tb_n == 0)
        return;
    s_draw_n = s_tb_n;
    s_tb_n = 0;
    if (!s_raster_ok)
        return;
    ++s_batch_total;
    hr_begin();
    const TexUniforms& u = tex_uniforms(s_tb_filter);
    p_glUseProgram(tex_program(s_tb_filter));
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    p_glUniform1i(u.vram, 0);
    p_glUniform4i(u.twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    p_glUniform1i(u.maskset, s_tb_mask);
    p_glUniform1i(u.filter, s_tb_filter);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s_draw_n * kTexFloats * sizeof(float)), s_tb, GL_STREAM_DRAW);
    tex_batch_draw_passes();
    if (g_wide_cur != 0) {
        float lo, hi;
        x_range(s_tb, s_draw_n, kTexFloats, &lo, &hi);
        wide_extra_draw(WideProgram::Textured, s_tb_gate, lo, hi, false, tex_batch_draw_passes);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    restore_default_state();
}

}  // namespace glr
