// The two vertex batches, untextured and textured: the state each was opened with, and their
// flushes into the VRAM pass and into the current native-wide target; the textured one draws in
// two passes (texels without, then with, the semi-transparency bit).
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

constexpr int kFirstBatch = -2;
// Half the 1024-pixel width of VRAM; draws into the wide target pass half of s_wide_w instead.
constexpr float kVramHalfWidth = 512.0f;

}  // namespace

// The untextured batch's state is read only at its flush, so waiting vertices must be flushed
// before any of it changes.
int s_geo_semi = kFirstBatch, s_geo_mask = 0, s_geo_check = 0;
bool s_geo_bbox_valid = false;
int s_geo_bx0 = 0, s_geo_by0 = 0, s_geo_bx1 = 0, s_geo_by1 = 0;
// Keeps the next non-empty geometry flush out of the wide target; that flush clears it again.
bool s_geo_mirror_suppress = false;

// The textured batch's state, likewise read at flush time. With s_tb_bit15 false the second draw
// is skipped.
int s_tb_semi = kFirstBatch, s_tb_mask = 0, s_tb_check = 0, s_tb_filter = 0;
int s_tb_twin[4] = {};
bool s_tb_bit15 = false;

namespace {

// The two pads put window at byte 32; without them it would start at 24, which is not a multiple
// of 16 as a four-component shader vector needs.
struct TexPush {
    float bias, x_offset, half_width;
    int32_t pass, mask_set, filter, pad0, pad1;
    int32_t window[4];
};
static_assert(sizeof(TexPush) == 48, "the textured push block is 48 bytes");

// Draws the same vertices once or twice. With semi 1 and no mask check or mask bit, the first draw
// is pass 1 unblended with reference 0, the second pass 2 with blend 2 and reference 1. pc is a
// copy, so the caller can reuse its own for the wide target.
void draw_two_passes(VkCommandBuffer cb, TexPush pc, int first, int n)
{
    const int semi = s_tb_semi;
    const int draws = s_tb_bit15 ? 2 : 1;
    for (int draw = 0; draw < draws; ++draw) {
        int blend = 0, colour_off = 0;
        VkcStencil st;
        if (draw == 0) {
            pc.pass = semi >= 0 ? 1 : 0;
            st = vkc_stencil_for(s_tb_check, s_tb_mask);
        } else {
            pc.pass = 2;
            blend = semi >= 0 ? semi + 1 : 0;
            // An opaque batch already has its colours from the first draw, so the second one turns
            // colour off and is left with the stencil.
            colour_off = semi >= 0 ? 0 : 1;
            // The mask bit is passed as set whatever s_tb_mask says, because these texels carry
            // the bit themselves.
            st = vkc_stencil_for(s_tb_check, 1);
        }
        p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            get_pipeline(VKC_KIND_TEX, blend, st.mode, colour_off, s_tb_filter));
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, st.reference);
        p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
        p_vkCmdDraw(cb, uint32_t(n), 1, uint32_t(first), 0);
    }
}

}  // namespace

void push_geo(VkCommandBuffer cb, float x_offset, float half_width)
{
    const float pc[3] = {vk_pixel_bias(s_scale), x_offset, half_width};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, pc);
}

// The buffer is bound at offset zero, so a draw's first vertex counts from the start of s_vbuf,
// not from the batch.
void bind_geo(VkCommandBuffer cb, int semi, int check, int mask)
{
    const VkcStencil st = vkc_stencil_for(check, mask);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                        get_pipeline(VKC_KIND_GEO, blend_for_semi(semi), st.mode, 0, 0));
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, st.reference);
    const VkDeviceSize zero = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
}

// Vertex counts, s_tb_twin and s_tb_bit15 are not touched here.
void vk_batches_reset_state()
{
    s_geo_semi = kFirstBatch;
    s_geo_mask = s_geo_check = 0;
    s_geo_bbox_valid = false;
    s_geo_mirror_suppress = false;
    s_tb_semi = kFirstBatch;
    s_tb_mask = s_tb_check = s_tb_filter = 0;
}

void flush_geometry()
{
    if (s_vcount == 0 || !s_ready)
        return;
    const int first = s_vbase, n = s_vcount;
    s_vcount = 0;
    // Later vertices go after the drawn ones, which the device may not have read yet: base 0 with
    // 6 vertices moves the base to 6. This happens even without a command buffer, so those
    // vertices are dropped.
    s_vbase = first + n;
    VkCommandBuffer cb = work_cb();
    if (cb != VK_NULL_HANDLE) {
        begin_geo_pass(cb);
        set_vp_scissor(cb);
        bind_geo(cb, s_geo_semi, s_geo_check, s_geo_mask);
        push_geo(cb, 0.0f, kVramHalfWidth);
        p_vkCmdDraw(cb, uint32_t(n), 1, uint32_t(first), 0);
        // Draws the same vertices again into the wide target, shifted by its offset less its base.
        // That pass is ended directly, as end_vram_pass tracks only the VRAM one.
        if (s_wide_cur >= 0 && !s_geo_mirror_suppress) {
            wide_pass_begin(cb);
            bind_geo(cb, s_geo_semi, s_geo_check, s_geo_mask);
            push_geo(cb, float(s_wide_offset - s_wide_cur_base), float(s_wide_w) * 0.5f);
            p_vkCmdDraw(cb, uint32_t(n), 1, uint32_t(first), 0);
            p_vkCmdEndRenderPass(cb);
        }
        s_work_pending = true;
    }
    s_geo_mirror_suppress = false;
    if (s_geo_bbox_valid) {
        // Turns the box's exclusive far edges into inclusive pixels, then clips to the draw area:
        // 10..20 covers 10..19. A zero-width box, 10..10, becomes 10..9 and is not joined.
        const VkcRect d = vkc_drawn_span(float(s_geo_bx0), float(s_geo_by0), float(s_geo_bx1), float(s_geo_by1));
        const VkcRect r{std::max(d.x0, s_da_x1), std::max(d.y0, s_da_y1), std::min(d.x1, s_da_x2),
                        std::min(d.y1, s_da_y2)};
        if (r.x0 <= r.x1 && r.y0 <= r.y1)
            pack_join(r);
        s_geo_bbox_valid = false;
    }
    s_gpu_dirty = true;
    s_perf_cur.geo += 1;
}

void flush_tex_batch()
{
    if (s_tcount == 0 || !s_ready)
        return;
    const int first = s_tbase, n = s_tcount;
    s_tcount = 0;
    s_tbase = first + n;
    VkCommandBuffer cb = work_cb();
    if (cb == VK_NULL_HANDLE)
        return;
    VkBarriers before;
    // The texture source must be readable before the pass begins. Handing the barrier to
    // begin_geo_pass puts it in the same command as the attachment barriers; if the layout already
    // matches, the open pass can continue.
    before.to(s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    begin_geo_pass(cb, &before);
    set_vp_scissor(cb);
    const VkDeviceSize zero = 0;
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &zero);
    TexPush pc{vk_pixel_bias(s_scale), 0.0f, kVramHalfWidth, 0, s_tb_mask, s_tb_filter, 0, 0,
               {s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]}};
    draw_two_passes(cb, pc, first, n);
    if (s_wide_cur >= 0) {
        wide_pass_begin(cb);
        p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
        p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &zero);
        // Only the horizontal mapping differs for the wide target; texture window, filter and mask
        // settings carry over.
        pc.x_offset = float(s_wide_offset - s_wide_cur_base);
        pc.half_width = float(s_wide_w) * 0.5f;
        draw_two_passes(cb, pc, first, n);
        p_vkCmdEndRenderPass(cb);
    }
    s_work_pending = true;
    s_gpu_dirty = true;
    s_perf_cur.tex += 1;
}
