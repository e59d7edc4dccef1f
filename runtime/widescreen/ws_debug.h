// The widescreen engine's debug record, read by the debug server and the present ring.
#pragma once

#include <cstdint>

// Holds one snapshot of the widescreen state: mode, margins, evidence stamps and running counters,
// filled through a pointer the caller supplies. The evidence frames are 32-bit while cur_frame has
// 64 bits, so compute an age from the low half of cur_frame with unsigned 32-bit subtraction.
struct WsDebugInfo {
    int32_t configured;
    int32_t active;
    int32_t game_mode;
    int32_t present_native_43;
    int32_t x_margin;
    int32_t activation_margin;
    int32_t squash_num, squash_den;
    int32_t mode;
    int32_t nw_extra;
    uint64_t cur_frame;
    uint32_t last_tag_frame, last_3d_frame, prev_gte_verts, sust_world3d_frame, prev_ovh_count, sust_ovh_frame;
    int32_t auto_ui_configured, auto_ui_dense;
    int32_t ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
};

// Null is ignored.
void gpu_ws_get_debug(WsDebugInfo* info);
