/*
 * Cuts CPU-written rectangles to VRAM, merges them into a bounded list, and lays the listed ones
 * end to end for the staging buffers.
 */
#include "runtime/gpu/vulkan/vk_upload_list.h"

#include <algorithm>

namespace {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

}  // namespace

VkUpAdd vk_uplist_add(VkUploadList& list, int x0, int y0, int x1, int y1)
{
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    // A rectangle left empty by the cut counts as taken, so the caller does not flush for nothing.
    if (x1 < x0 || y1 < y0)
        return VkUpAdd::Taken;
    const VkcRect r{x0, y0, x1, y1};
    return gpu_upload::merge(list.rect, list.n, VK_UP_MAX_RECTS, r) == gpu_upload::Merge::Full ? VkUpAdd::Full
                                                                                             : VkUpAdd::Taken;
}

void vk_uplist_collapse(VkUploadList& list, const VkcRect& extra) { gpu_upload::collapse(list.rect, list.n, extra); }

int vk_uplist_offsets(const VkUploadList& list, int offsets[VK_UP_MAX_RECTS])
{
    int total = 0;
    for (int i = 0; i < list.n; ++i) {
        offsets[i] = total;
        const VkcRect& r = list.rect[i];
        const int pixels = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        // A 3 x 3 rectangle takes 10 pixels, not 9, so the next offset stays even, a multiple of 4
        // bytes in the 16-bit buffer.
        total += (pixels + 1) & ~1;
    }
    return total;
}
