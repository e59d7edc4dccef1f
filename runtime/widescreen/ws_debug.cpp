/*
 * Gathers the widescreen engine's state into one structure for debugging. Most values are copied
 * straight from the engine's shared variables; the active flag, the game mode and the activation
 * margin are worked out here. The game mode depends on guest memory or on how recently the engine
 * saw certain activity, so the report describes the moment of the call.
 */
#include "runtime/widescreen/ws_debug.h"

#include <algorithm>

#include "runtime/core/memory.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_hooks.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"

namespace {

// The scene counts as gameplay: the gameplay gate matches, or without one a forced or GTE-driven
// game mode, or a recent sprite tag.
int32_t game_mode()
{
    const uint32_t f = ws_frame();
    // A configured gate decides alone: when no value matches, the result is 0 even if 2D is forced
    // or a sprite tag is recent.
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0) {
        const uint32_t v = psx_read_word(ws_gameplay_state_addr);
        return std::any_of(ws_gameplay_state_values, ws_gameplay_state_values + ws_gameplay_state_value_count,
                           [&](int32_t x) { return uint32_t(x) == v; })
                   ? 1
                   : 0;
    }
    if (ws_force_2d() || ws_full_2d)
        return 1;
    // Unsigned subtraction keeps the age right when the frame counter wraps: frame 2 with stamp
    // 0xFFFFFFFE gives 4. A stamp ahead of the frame gives a huge age and counts as old.
    if (ws_gte_game_mode_cfg && f - uint32_t(ws_last_gte_stamp) <= kGteRecentFrames)
        return 1;
    return f - uint32_t(ws_last_tag_stamp) <= kTagRecentFrames ? 1 : 0;
}

}  // namespace

void gpu_ws_get_debug(WsDebugInfo* info)
{
    if (!info)
        return;
    WsDebugInfo& d = *info;
    // Resets the caller's structure first, so nothing from an earlier report survives in it.
    d = WsDebugInfo{};
    d.configured = ws_xnum != ws_xden ? 1 : 0;
    d.present_native_43 = gpu_ws_present_native_43();
    d.active = d.configured && !d.present_native_43 ? 1 : 0;
    d.game_mode = game_mode();
    d.x_margin = psx_ws_x_margin();
    // The guard only widens an existing margin: with a guard of 16, a margin of 53 gives 69, but a
    // margin of 0 stays 0.
    d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
    d.squash_num = ws_xnum;
    d.squash_den = ws_xden;
    d.mode = ws_mode;
    d.nw_extra = ws_nw_extra();
    d.cur_frame = debug_frame_count();
    d.last_tag_frame = uint32_t(ws_last_tag_stamp);
    d.last_3d_frame = uint32_t(ws_last_3d_stamp);
    d.prev_gte_verts = uint32_t(ws_gte_prev_verts);
    d.sust_world3d_frame = uint32_t(ws_sust_world3d_stamp);
    d.prev_ovh_count = uint32_t(ws_ovh_prev);
    d.sust_ovh_frame = uint32_t(ws_sust_ovh_stamp);
    d.auto_ui_configured = ws_auto_ui_squash;
    d.auto_ui_dense = ws_auto_ui_dense;
    d.ot_rank = ws_ui_prepass_rank == kWsNoRank ? -1 : int32_t(ws_ui_prepass_rank);
    d.auto_ui_candidates = ws_auto_ui_candidate_count;
    d.auto_ui_transforms = ws_auto_ui_transform_count;
    d.cone_calls = ws_aspect_cone_calls;
    d.cone_identity_43 = ws_aspect_cone_43_identity;
    d.cone_vanilla_keep = ws_aspect_cone_vanilla_keep;
    d.cone_visible_keep = ws_aspect_cone_visible_keep;
    d.cone_guard_keep = ws_aspect_cone_guard_keep;
    d.cone_hysteresis_keep = ws_aspect_cone_hysteresis_keep;
    d.cone_outside_reject = ws_aspect_cone_outside_reject;
    d.cone_queue_reject = ws_aspect_cone_queue_reject;
    std::copy(ws_aspect_cone_queue_highwater, ws_aspect_cone_queue_highwater + kWsConeQueues, d.cone_queue_highwater);
    d.angle_calls = ws_angle_calls;
    d.angle_identity_43 = ws_angle_43_identity;
    d.angle_max_vanilla = ws_angle_max_vanilla;
    d.angle_max_widened = ws_angle_max_widened;
}
