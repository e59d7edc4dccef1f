/*
 * Answers display width and drawing bounds from the GPU state, and tests quads for being upright
 * rectangles.
 */
#include "runtime/gpu/ws_transforms.h"

#include <algorithm>

#include "runtime/gpu/gpu_internal.h"

int ws_disp_w()
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}

void draw_area_host_x_bounds(int32_t* left, int32_t* right)
{
    *left = int32_t(g_gpu.draw_area_left);
    *right = int32_t(g_gpu.draw_area_right);
}

int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4])
{
    const int32_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
    const int32_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != min_x && xs[i] != max_x) || (ys[i] != min_y && ys[i] != max_y))
            return 0;
        // One bit per corner: (0,0), (8,0), (0,8), (8,8) give 0xF. A repeated corner leaves a bit
        // clear, as does zero width or height.
        corners |= 1u << ((xs[i] == max_x ? 1 : 0) | (ys[i] == max_y ? 2 : 0));
    }
    return corners == 0xF ? 1 : 0;
}
