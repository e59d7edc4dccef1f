// The VRAM copies whose source is already in the scratch image and whose draw waits for the next
// VRAM pass: the snapshots of copies that follow one another go into the scratch image without a
// barrier between them (each at its own place, from VRAM that none of them has changed yet), and
// their draws share one pass, drawn when it opens.
#include "runtime/gpu/vulkan/vk_internal.h"

namespace {

constexpr int kPendingCopies = 16;
VkPendingCopy s_copies[kPendingCopies];
int s_ncopies = 0;
VkDescriptorSet s_copy_set = VK_NULL_HANDLE;

bool overlap(int ax, int ay, int bx, int by, int w, int h, int bw, int bh)
{
    return ax < bx + bw && bx < ax + w && ay < by + bh && by < ay + h;
}

}  // namespace

bool vk_copies_pending() { return s_ncopies > 0; }

bool vk_copy_meets_pending(int x, int y, int w, int h, bool destination)
{
    for (int i = 0; i < s_ncopies; ++i) {
        const VkPendingCopy& c = s_copies[i];
        if (overlap(x, y, destination ? c.dx : c.sx, destination ? c.dy : c.sy, w, h, c.w, c.h))
            return true;
    }
    return false;
}

void draw_pending_copies(VkCommandBuffer cb)
{
    const int S = s_scale;
    const VkViewport vp{0, 0, float(VK_VRAM_W * S), float(VK_VRAM_H * S), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &s_copy_set, 0, nullptr);
    for (int i = 0; i < s_ncopies; ++i) {
        const VkPendingCopy& c = s_copies[i];
        const VkRect2D sc{{c.dx * S, c.dy * S}, {uint32_t(c.w * S), uint32_t(c.h * S)}};
        p_vkCmdSetScissor(cb, 0, 1, &sc);
        VkBlitPush pc{vk_pixel_bias(S), 1, c.mask_set, 1, {S * (c.sx - c.dx), S * (c.sy - c.dy)}, {0, 0},
                    {c.dx, c.dy, c.dx + c.w, c.dy + c.h}};
        for (int draw = 0; draw < 2; ++draw) {
            pc.mode = draw + 1;
            const VkcStencil st = vkc_stencil_for(c.mask_check, draw == 0 ? c.mask_set : 1);
            p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, get_pipeline(VKC_KIND_BLIT, 0, st.mode, 0, 0));
            p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, st.reference);
            p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                 sizeof pc, &pc);
            p_vkCmdDraw(cb, 6, 1, 0, 0);
        }
    }
    s_ncopies = 0;
}

void drop_pending_copies() { s_ncopies = 0; }

bool vk_copy_queue_full() { return s_ncopies == kPendingCopies; }

void vk_copy_queue_open(VkDescriptorSet scratch_set) { s_copy_set = scratch_set; }

void vk_copy_queue_add(const VkPendingCopy& copy) { s_copies[s_ncopies++] = copy; }
