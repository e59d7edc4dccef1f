/*
 * Supplies the table of widescreen functions that the GPU calls without null tests, and tracks the
 * ordering-table position during a list walk. The table starts with the widescreen-off answers,
 * and binding replaces its entries or puts those answers back. Most of the answers do nothing, but
 * the wide target is actively disabled, and the display width and drawing bounds come from live
 * GPU state.
 */
#include "runtime/gpu/gpu_ws_hooks.h"

#include "runtime/core/hook_bind.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/gpu_render.h"
#include "runtime/gpu/software/sw_state.h"

int16_t gp0_ot_rank = -1;

namespace {

// The answers with widescreen off: nothing noted or moved, no native-wide target, the 4:3 display
// and the plain drawing area.
void no_note() {}
void no_wide_target() { gr_wide_disable_target(); }
void no_primitive(uint32_t, const int32_t*, const int32_t*, int) {}
void no_vertex_shift(int32_t*, int) {}
int32_t no_shift(int32_t, int32_t) { return 0; }
void no_rect_change(int32_t*, int32_t, int32_t*, int32_t) {}
// Returning 0 tells the caller that the rectangle is unchanged; it is not a new width of zero.
int32_t no_fixed_squeeze(int32_t*, int32_t, int32_t) { return 0; }
int32_t no_variable_squeeze(int32_t*, int32_t, int32_t, int32_t) { return 0; }
void no_quad_squeeze(int32_t*) {}
void no_quad_change(int32_t*, const int32_t*) {}
void no_wide_clear(uint32_t, uint32_t, uint32_t, uint16_t) {}
int no_answer() { return 0; }
void no_prepass(uint32_t) {}

int display_width()
{
    GPUDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}

void draw_area_x_bounds(int32_t* left, int32_t* right)
{
    *left = int32_t(g_gpu.draw_area_left);
    *right = int32_t(g_gpu.draw_area_right);
}

constexpr GpuWsHooks kWidescreenOff = {
    .reset = no_note,
    .vblank = no_note,
    .note_draw_area = no_note,
    .sync_wide_target = no_wide_target,
    .note_primitive = no_primitive,
    .hud_shift_vertices = no_vertex_shift,
    .hud_shift = no_shift,
    .expand_fullscreen_rect = no_rect_change,
    .sprt_fixed_transform = no_fixed_squeeze,
    .sprt_variable_transform = no_variable_squeeze,
    .squeeze_tagged_quad = no_quad_squeeze,
    .auto_ui_transform_quad = no_quad_change,
    .backdrop_stretch_quad = no_quad_change,
    .fill_wide_clear = no_wide_clear,
    .display_off_reveal = no_note,
    .display_width = display_width,
    .draw_area_x_bounds = draw_area_x_bounds,
    .prim_in_backdrop = no_answer,
    .prim_is_tagged = no_answer,
    .gate_frame_snapshot = no_note,
    .prepass_linked_list = no_prepass,
};

}  // namespace

// Copied from a constant, so the entries are callable before anything is bound.
GpuWsHooks g_gpu_ws_hooks = kWidescreenOff;

void gpu_ws_bind_hooks(const GpuWsHooks* hooks)
{
    using H = GpuWsHooks;
    // The member list says which entries are bound, so a hook added to GpuWsHooks needs a place
    // here as well as an answer in kWidescreenOff.
    hook_bind(g_gpu_ws_hooks, hooks, kWidescreenOff, &H::reset, &H::vblank, &H::note_draw_area,
              &H::sync_wide_target, &H::note_primitive, &H::hud_shift_vertices, &H::hud_shift,
              &H::expand_fullscreen_rect, &H::sprt_fixed_transform, &H::sprt_variable_transform,
              &H::squeeze_tagged_quad, &H::auto_ui_transform_quad, &H::backdrop_stretch_quad,
              &H::fill_wide_clear, &H::display_off_reveal, &H::display_width, &H::draw_area_x_bounds,
              &H::prim_in_backdrop, &H::prim_is_tagged, &H::gate_frame_snapshot, &H::prepass_linked_list);
    // Has to follow the binding, because it hands on the entry just stored, which is no_answer
    // when no record is given.
    sw_set_backdrop_gate(g_gpu_ws_hooks.prim_in_backdrop);
}

void gpu_ws_begin_linked_list() { gp0_ot_rank = -1; }
void gpu_ws_end_linked_list() { gp0_ot_rank = -1; }

void gpu_set_gp0_linked_list_node(uint32_t /*node_address*/, uint32_t word_count)
{
    // A node without words counts as the next slot, and nodes with packets belong to the slot
    // before them: word counts 0, 0, 5, 0 give ranks 0, 1, 1, 2. Packets ahead of the first empty
    // node keep rank -1.
    if (word_count == 0)
        ++gp0_ot_rank;
}
