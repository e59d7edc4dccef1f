// The widescreen engine's process-wide state, shared by its modules (configuration, gate, viewport,
// transforms, evidence, prepass, hooks, streamer, diagnostics): the configuration is defined with its
// setters (ws_config.cpp), the scene state in a leaf of its own (ws_state.cpp); the switches the
// renderers read live with the GPU (gpu_ws_hooks.h). Nothing outside the engine and its tests
// includes this header.
#pragma once

#include <cstdint>

#include "runtime/core/debug_words.h"
#include "runtime/gpu/gpu_ws_hooks.h"

// Guest addresses of sites compare in their 29-bit physical form.
inline constexpr uint32_t kWsSiteMask = 0x1FFFFFFFu;
// Guest packet keys: word-aligned RAM addresses.
inline constexpr uint32_t kWsPacketKeyMask = 0x1FFFFCu;
inline constexpr uint32_t kWsUnknownSource = 0xFFFFFFFFu;
inline constexpr int kWsSiteCapacity = 64;
inline constexpr int kWsBackdropSiteCapacity = 16;
inline constexpr int kWsImmCapacity = 8;
inline constexpr int kWsGameplayValueCapacity = 16;
inline constexpr int kWsGuardMax = 256;
// The 320-pixel screen that margins and widening are measured on, and its half.
inline constexpr int32_t kWsScreenW = 320;
inline constexpr int32_t kWsHalfScreenW = 160;
inline constexpr int32_t kWsDefaultDisplayH = 240;

// Mode and ratio.
extern int32_t ws_mode;
extern int32_t ws_cfg_num, ws_cfg_den;
extern int32_t ws_xnum, ws_xden;
extern uint32_t ws_anchor_addr;
extern int32_t ws_hud_sprt;

// Feature switches and parameters (flags are 0 or 1).
extern int32_t ws_full_2d;
extern int32_t ws_auto_ui_squash;
extern int32_t ws_clear_reveal;
extern int ws_gte_game_mode_cfg;
extern int32_t ws_precise_nclip_cfg;
extern int32_t ws_nw_hud_corners;
extern int32_t ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
extern int32_t ws_nw_backdrop;
extern int32_t ws_nw_textured_edges;
extern int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
extern int32_t ws_cull_guard_pixels;
extern int32_t ws_activation_guard_pixels;
extern int32_t ws_margin_override;
extern uint32_t ws_gameplay_state_addr;
extern int32_t ws_gameplay_state_values[kWsGameplayValueCapacity];
extern int32_t ws_gameplay_state_value_count;
extern int32_t ws_cull_w_imms[kWsImmCapacity];
extern int32_t ws_cull_w_n;
extern int32_t ws_cull_h_imms[kWsImmCapacity];
extern int32_t ws_cull_h_n;

// Netplay local viewport switches.
extern int32_t ws_local_viewport_cfg;
extern int32_t ws_local_viewport_slot;

// Scene evidence (frame stamps are low 32 bits of the host frame counter).
extern int32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern int32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern int32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev;
extern int32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern int32_t ws_last_3d_stamp;
extern int32_t ws_last_tag_stamp;
extern int32_t s_bg_phase_frame, s_bg_phase_over;
extern int32_t s_ws_fmv_frame_cache, s_ws_fmv_cached;

// UI prepass results and the automatic UI counters.
inline constexpr int kWsUiPrepassCapacity = 2048;
inline constexpr uint16_t kWsNoRank = 0xFFFF;
// How recently GTE work or a sprite tag must have been seen for the scene to count as gameplay.
inline constexpr uint32_t kGteRecentFrames = 45;
inline constexpr uint32_t kTagRecentFrames = 2;
struct WsUiPrepassEntry {
    uint32_t key;
    int32_t x;      // relative to the local viewport base
    int32_t width;
    int32_t pivot;  // absolute; 0 until grouping
    uint32_t packet;
    uint16_t rank;
};
extern WsUiPrepassEntry ws_ui_prepass[kWsUiPrepassCapacity];
extern uint32_t ws_ui_prepass_count;
extern uint16_t ws_ui_prepass_rank;
extern int32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;

// Angle counters of the view-angle sites.
extern uint64_t ws_angle_calls, ws_angle_43_identity;
extern uint32_t ws_angle_max_vanilla, ws_angle_max_widened;

// The current frame: the low 32 bits of the host frame counter.
inline uint32_t ws_frame() { return uint32_t(debug_frame_count()); }
// The guest source address of the packet now executing (0xFFFFFFFF when it did not come by DMA).
uint32_t ws_packet_source();
// Tagged-packet lookup for a source address; fills the anchor of the first match when not null.
int ws_tag_lookup(uint32_t source, int32_t* anchor);

// Rounding division of a signed numerator by a positive denominator, halves away from zero.
inline int64_t ws_div_round(int64_t num, int64_t den)
{
    return num >= 0 ? (num + den / 2) / den : (num - den / 2) / den;
}
// Squeezing x about p by xnum/xden, and a width (at least 1).
int32_t ws_squeeze_about(int32_t x, int32_t p);
int32_t ws_squeeze_width(int32_t w);
// Stretching x about p by (W + 2m)/W.
int32_t ws_stretch_about(int32_t x, int32_t p, int32_t W, int32_t m);
// The 16:9-style margin of mode 2 for a display of width W, no guard; 0 unless wider than 4:3.
int32_t ws_nw_margin_for(int32_t W);
// The display height, 240 when unknown.
int32_t ws_display_h();
// Split-screen ages of the last frames (255 = not seen since the size changed).
void ws_split_ages(int* left_age, int* right_age);
// Resets the split trace and the movie cache (GPU reset).
void ws_split_reset();
void ws_gate_reset_cache();
