// The drawing state of the renderer and the table's setters of it: scale, texture filter,
// semi-transparency, mask bits, texture window, colour modulation, and the precise and perspective
// vertices of the next triangle; and the drawing area, set with the primitives (a change of it
// ends the open batches).
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"

int s_texfilter = 0, s_semi_en = 0, s_semi_mode = 0, s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
bool s_pc_valid = false, s_pq_valid = false;
float s_pc_x[3] = {}, s_pc_y[3] = {}, s_pq[3] = {};
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = VK_VRAM_W - 1, s_da_y2 = VK_VRAM_H - 1;

namespace {

constexpr int kWindowFieldBits = 5;
constexpr int kWindowFieldMask = 31;
constexpr float kFixedOne = 65536.0f;

}  // namespace

void vk_draw_reset_state() { s_pc_valid = s_pq_valid = false; }

void vkb_set_scale(int s)
{
    if (s >= 1 && s <= VK_MAX_SCALE)
        s_scale = s;
}

int vkb_scale() { return s_scale; }
void vkb_set_texture_filter(int on) { s_texfilter = on != 0; }
int vkb_texture_filter() { return s_texfilter; }

void vkb_set_semi_transparency(int enabled, int mode)
{
    s_semi_en = enabled != 0;
    s_semi_mode = mode & 3;
}

void vkb_set_mask_bits(int set, int check)
{
    s_mask_set = set != 0;
    s_mask_check = check != 0;
}

void vkb_set_texture_window(uint32_t w)
{
    s_tw_mask_x = int(w & kWindowFieldMask);
    s_tw_mask_y = int((w >> kWindowFieldBits) & kWindowFieldMask);
    s_tw_off_x = int((w >> (2 * kWindowFieldBits)) & kWindowFieldMask);
    s_tw_off_y = int((w >> (3 * kWindowFieldBits)) & kWindowFieldMask);
}

void vkb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw != 0;
}

void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    s_pc_valid = valid != 0;
    if (!s_pc_valid)
        return;
    s_pc_x[0] = float(x0) / kFixedOne;
    s_pc_x[1] = float(x1) / kFixedOne;
    s_pc_x[2] = float(x2) / kFixedOne;
    s_pc_y[0] = float(y0) / kFixedOne;
    s_pc_y[1] = float(y1) / kFixedOne;
    s_pc_y[2] = float(y2) / kFixedOne;
}

void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2)
{
    s_pq_valid = valid != 0 && w0 > 0 && w1 > 0 && w2 > 0;
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}

void vkb_set_draw_offset(int, int) {}
