// The Vulkan renderer's list of CPU-written VRAM rectangles waiting for upload: at most 64, merged as
// they are queued by the shared upload-rectangle rules.
#pragma once

#include "runtime/gpu/vulkan/vk_choice.h"

inline constexpr int VK_UP_MAX_RECTS = 64;

struct VkUploadList {
    int n = 0;
    VkcRect rect[VK_UP_MAX_RECTS];
};

enum class VkUpAdd { Taken, Full };

// Adds (x0, y0)-(x1, y1), the ends cut to VRAM. Full when no entry took it and the list has no room;
// the caller then uploads (or collapses) and adds again.
VkUpAdd vk_uplist_add(VkUploadList& list, int x0, int y0, int x1, int y1);
// Replaces the list by one entry, the bounding box of its entries and the rectangle given.
void vk_uplist_collapse(VkUploadList& list, const VkcRect& extra);
// The pixel offset of each rectangle in the staging buffers (w x h rounded up to even); returns
// the total.
int vk_uplist_offsets(const VkUploadList& list, int offsets[VK_UP_MAX_RECTS]);
