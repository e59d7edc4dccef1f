// The Vulkan instance of the renderer backend table. Its init only remembers the CPU copy of VRAM
// and readies the software rasteriser on it (CPU-side writes go through it); the Vulkan objects
// are made later on the game window.
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/gpu/vulkan/vk_ops.h"
#include "runtime/gpu/vulkan/vk_renderer.h"

namespace {

const RenderBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,
};

}  // namespace

const RenderBackend* vk_backend_get() { return &VK_BACKEND; }

void vkb_init(uint16_t* vram)
{
    s_vram = vram;
    sw_renderer_init(vram);
}
