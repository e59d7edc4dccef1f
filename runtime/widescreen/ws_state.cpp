// The widescreen engine's scene state that its parts share: the scene evidence stamps, the UI
// prepass results with the automatic UI counters, and the angle counters of the view-angle sites.
// The evidence, the prepass and the hooks write it; the gate, the transforms and the diagnostics read it.
#include "runtime/widescreen/ws_internal.h"

namespace {

// A stamp no frame matches, far enough back that every age test counts it as long past.
constexpr int32_t kNoStamp = -1000;

}  // namespace

int32_t ws_gte_frame = -1;
int32_t ws_gte_count = 0;
int32_t ws_gte_prev_verts = 0;
int32_t ws_last_gte_stamp = kNoStamp;
int32_t ws_last_world3d_stamp = kNoStamp;
int32_t ws_sust_world3d_stamp = kNoStamp;
int32_t ws_ovh_frame = -1, ws_ovh_count = 0, ws_ovh_prev = 0;
int32_t ws_last_ovh_stamp = kNoStamp, ws_sust_ovh_stamp = kNoStamp;
int32_t ws_last_3d_stamp = kNoStamp;
int32_t ws_last_tag_stamp = kNoStamp;
int32_t s_bg_phase_frame = kNoStamp, s_bg_phase_over = 0;

WsUiPrepassEntry ws_ui_prepass[kWsUiPrepassCapacity];
uint32_t ws_ui_prepass_count = 0;
uint16_t ws_ui_prepass_rank = kWsNoRank;
int32_t ws_auto_ui_dense = 0;
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;

uint64_t ws_angle_calls = 0, ws_angle_43_identity = 0;
uint32_t ws_angle_max_vanilla = 0, ws_angle_max_widened = 0;
