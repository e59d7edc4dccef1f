#include "runtime/gpu/vulkan/vk_upload_list.h"

#include <algorithm>

namespace {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

bool inside(const VkcRect& a, const VkcRect& b)
{
    return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

}  // namespace

VkUpAdd vk_uplist_add(VkUploadList& list, int x0, int y0, int x1, int y1)
{
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0)
        return VkUpAdd::Taken;
    const VkcRect r{x0, y0, x1, y1};
    for (int i = 0; i < list.n; ++i) {
        VkcRect& e = list.rect[i];
        if (inside(r, e))
            return VkUpAdd::Taken;
        if (inside(e, r)) {
            e = r;
            return VkUpAdd::Taken;
        }
        if (r.y0 == e.y0 && r.y1 == e.y1 && r.x0 <= e.x1 + 1 && r.x1 >= e.x0 - 1) {
            e.x0 = std::min(e.x0, r.x0);
            e.x1 = std::max(e.x1, r.x1);
            return VkUpAdd::Taken;
        }
        if (r.x0 == e.x0 && r.x1 == e.x1 && r.y0 <= e.y1 + 1 && r.y1 >= e.y0 - 1) {
            e.y0 = std::min(e.y0, r.y0);
            e.y1 = std::max(e.y1, r.y1);
            return VkUpAdd::Taken;
        }
    }
    if (list.n == VK_UP_MAX_RECTS)
        return VkUpAdd::Full;
    list.rect[list.n++] = r;
    return VkUpAdd::Taken;
}

void vk_uplist_collapse(VkUploadList& list, const VkcRect& extra)
{
    VkcRect box = extra;
    for (int i = 0; i < list.n; ++i) {
        box.x0 = std::min(box.x0, list.rect[i].x0);
        box.y0 = std::min(box.y0, list.rect[i].y0);
        box.x1 = std::max(box.x1, list.rect[i].x1);
        box.y1 = std::max(box.y1, list.rect[i].y1);
    }
    list.n = 1;
    list.rect[0] = box;
}

int vk_wrap_rects(int x, int y, int w, int h, VkcRect out[4])
{
    if (w <= 0 || h <= 0)
        return 0;
    x &= kVramW - 1;
    y &= kVramH - 1;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    const int xe = x + w, ye = y + h;
    int n = 0;
    out[n++] = VkcRect{x, y, std::min(xe, kVramW) - 1, std::min(ye, kVramH) - 1};
    if (xe > kVramW)
        out[n++] = VkcRect{0, y, xe - kVramW - 1, std::min(ye, kVramH) - 1};
    if (ye > kVramH)
        out[n++] = VkcRect{x, 0, std::min(xe, kVramW) - 1, ye - kVramH - 1};
    if (xe > kVramW && ye > kVramH)
        out[n++] = VkcRect{0, 0, xe - kVramW - 1, ye - kVramH - 1};
    return n;
}

int vk_uplist_offsets(const VkUploadList& list, int offsets[VK_UP_MAX_RECTS])
{
    int total = 0;
    for (int i = 0; i < list.n; ++i) {
        offsets[i] = total;
        const VkcRect& r = list.rect[i];
        const int pixels = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        total += (pixels + 1) & ~1;
    }
    return total;
}
