// The coherence records of the three copies of VRAM: the area drawn since the last pack into the
// raw mirror, the area drawn since the last read-back into the CPU copy, and whether the GPU holds
// anything the CPU copy lacks.
#include <algorithm>

#include "runtime/gpu/vulkan/vk_internal.h"

bool s_pack_valid = false;
VkcRect s_pack_dirty{};
bool s_gpu_dirty = false;

namespace {

// What the GPU has drawn or copied since the last read-back: there the CPU copy may be older.
bool s_stale_valid = false;
VkcRect s_stale_box{};

}  // namespace

void vk_box_join(bool* valid, VkcRect* box, const VkcRect& r)
{
    if (!*valid) {
        *box = r;
        *valid = true;
        return;
    }
    box->x0 = std::min(box->x0, r.x0);
    box->y0 = std::min(box->y0, r.y0);
    box->x1 = std::max(box->x1, r.x1);
    box->y1 = std::max(box->y1, r.y1);
}

void pack_join(const VkcRect& r)
{
    vk_box_join(&s_pack_valid, &s_pack_dirty, r);
    vk_box_join(&s_stale_valid, &s_stale_box, r);
}

bool vk_drawn_since_readback(const VkcRect& r) { return s_stale_valid && vkc_overlap(s_stale_box, r); }

void vk_readback_done()
{
    s_gpu_dirty = false;
    s_stale_valid = false;
}

void vk_coherence_reset_state()
{
    s_pack_valid = false;
    s_gpu_dirty = false;
    s_stale_valid = false;
}
