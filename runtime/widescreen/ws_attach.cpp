/*
 * Gathers the engine's functions into two constant tables, one for the GPU and one for the GTE,
 * and hands their addresses to the devices. Most entries point straight at an engine function.
 * Small local adapters stand where a call must reset two things, honour a configured anchor or
 * look up a tag first.
 */
#include "runtime/widescreen/ws_attach.h"

#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gte/gte_ws_hooks.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_evidence.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_prepass.h"
#include "runtime/widescreen/ws_split.h"
#include "runtime/widescreen/ws_transforms.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

inline constexpr int kQuadVertices = 4;

void reset()
{
    ws_split_reset();
    ws_gate_reset_cache();
}

// A configured sprite anchor takes the HUD's place: its sprites are squeezed about the anchor.
void hud_shift_unanchored(int32_t* xs, int n)
{
    if (ws_anchor_addr == 0)
        ws_nw_hud_shift_vertices(xs, n);
}

// Moves the four x coordinates about one shared anchor. When the tag lookup yields no anchor, the
// quad keeps its coordinates.
void squeeze_tagged_quad(int32_t xs[4])
{
    int32_t anchor = 0;
    if (!ws_tagged_anchor(&anchor))
        return;
    for (int i = 0; i < kQuadVertices; ++i)
        xs[i] = ws_squeeze_about(xs[i], anchor);
}

// The table has static storage, so the pointer bound in ws_attach stays valid for the whole run.
// The vertex form of the HUD shift goes through the anchor check above, while hud_shift is bound
// directly and gets no such check here. Designated initialisers must follow the order in which
// GpuWsHooks declares its fields.
constexpr GpuWsHooks kEngine = {
    .reset = reset,
    .vblank = split_trace_vblank,
    .note_draw_area = split_trace_note_draw_area,
    .sync_wide_target = ws_nw_sync_target,
    .note_primitive = ws_note_primitive,
    .hud_shift_vertices = hud_shift_unanchored,
    .hud_shift = ws_nw_hud_shift,
    .expand_fullscreen_rect = ws_expand_fullscreen_rect,
    .sprt_fixed_transform = ws_sprt_fixed_transform,
    .sprt_variable_transform = ws_sprt_variable_transform,
    .squeeze_tagged_quad = squeeze_tagged_quad,
    .auto_ui_transform_quad = ws_auto_ui_transform_quad,
    .backdrop_stretch_quad = ws_nw_backdrop_stretch_quad,
    .fill_wide_clear = ws_fill_wide_clear,
    .display_off_reveal = ws_display_off_reveal,
    .display_width = ws_disp_w,
    .draw_area_x_bounds = draw_area_host_x_bounds,
    .prim_in_backdrop = psx_ws_prim_in_backdrop,
    .prim_is_tagged = psx_ws_prim_is_tagged,
    .gate_frame_snapshot = psx_ws_dbg_gate_frame_snapshot,
    .prepass_linked_list = gpu_ws_prepass_linked_list,
};

constexpr GteWsHooks kEngineForGte = {
    .note_project = psx_ws_note_gte_project,
    .present_native_43 = gpu_ws_present_native_43,
    .precise_nclip_enabled = gpu_ws_precise_nclip_enabled,
};

}  // namespace

void ws_attach()
{
    gpu_ws_bind_hooks(&kEngine);
    gte_ws_bind_hooks(&kEngineForGte);
}
