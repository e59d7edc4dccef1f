// The drawing state of the renderer (what the GPU's commands last set, and the two batches being
// filled), the mask bit kept in the stencil, the console's four blend equations, and the binding of
// the scaled target.
#include "runtime/gpu/opengl/gl_internal.h"

namespace glr {

int s_tex_filter = 0;
int s_semi_en = 0, s_semi_mode = 0;
int s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_pc_valid = 0;
float s_pc_x[3] = {}, s_pc_y[3] = {};
int s_pq_valid = 0;
float s_pq[3] = {};
// Both corners are inclusive: the initial area is the whole of VRAM, 0..1023 by 0..511.
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = kVramW - 1, s_area_y2 = kVramH - 1;

// Room for 8190 vertices, which is 2730 whole triangles.
float s_fb[kBatchVertices * kFlatFloats];
// The initial -2 differs from what current_semi() gives, which is -1 or a mode from 0 to 3.
int s_fb_n = 0, s_fb_semi = -2, s_fb_mask = -1;
float s_tb[kBatchVertices * kTexFloats];
int s_tb_n = 0, s_tb_semi = -2, s_tb_mask = 0, s_tb_filter = 0, s_tb_gate = 0;
int s_tb_twin[4] = {};

namespace {

constexpr float kHalf = 0.5f;
constexpr float kQuarter = 0.25f;

}  // namespace

void apply_mask_stencil(int mask_set)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    // With the check on, only pixels whose bit is 0 pass. The reference value must be 0 for that
    // test, so GL_REPLACE could not write a 1; inverting the 0 does. A later overlapping fragment
    // then fails, even within the same draw.
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        // With the check off everything passes, yet the bit is still written, so the stencil
        // follows the mask bit for when the check turns on.
        glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// Gives the same state as apply_mask_stencil(1), whatever s_mask_set holds.
void apply_stencil_set_one()
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        glStencilFunc(GL_ALWAYS, 1, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// With background B and incoming F, the modes give B/2 + F/2, B + F, B - F and B + F/4. For B = 20
// and F = 8 that is 14, 28, 12 and 22. Alpha is taken from the source unblended in each mode.
void apply_psx_blend(int semi)
{
    if (semi < 0) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    switch (semi & 3) {
    case 0:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        p_glBlendColor(0, 0, 0, kHalf);
        break;
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        // The reversed form subtracts the source from the destination; alpha keeps the additive
        // equation so that it isn't subtracted as well.
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        p_glBlendColor(0, 0, 0, kQuarter);
        break;
    }
}

void apply_dual_source_blend()
{
    glEnable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The shader's second output sets how much background stays for each fragment: alpha 0 draws
    // opaque and alpha 1 adds. The bound program must provide that output.
    p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void restore_default_state()
{
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hr_begin()
{
    const int S = s_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * S, kVramH * S);
    glEnable(GL_SCISSOR_TEST);
    // The + 1 counts the inclusive corner: 0..319 is 320 pixels, or 640 at scale 2. An inverted
    // area is clamped to zero size, which draws nothing; a negative size would be a GL error and
    // leave the previous scissor active.
    const int w = s_area_x2 - s_area_x1 + 1, h = s_area_y2 - s_area_y1 + 1;
    glScissor(s_area_x1 * S, s_area_y1 * S, (w > 0 ? w : 0) * S, (h > 0 ? h : 0) * S);
}

}  // namespace glr
