// The widescreen engine's configuration: the feature switches, the site lists of guest instructions
// that compare with screen bounds, their predicates, and the automatic screen-cull recognisers (mode
// and squeeze ratio are set with the viewport, which they re-target: ws_viewport.h). Setters run on
// the emulation thread before or between frames.
#pragma once

#include <cstdint>

void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int scale_pct);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);
// -1 restores the computed margin.
void gpu_ws_set_margin_override(int margin);
void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t* values, int count);
// A list is replaced only when its pointer is not null and its count positive.
void gpu_ws_set_cull_imms(const int32_t* widths, int nw, const int32_t* heights, int nh);

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int nbias, const uint32_t* slti, int nslti,
                                    const uint32_t* range, int nrange);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int n);
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int n);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int n);
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int n);
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int n);
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int n);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* words, const int32_t* results, int n);
// Also zeroes the angle counters.
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* words, int n);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* words, int n);
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int n);

// Which site kinds are configured, one bit each, so that the interpreter's rows skip the searches of
// empty lists (maintained by the setters).
enum : uint32_t {
    WS_SITES_BIAS = 1u << 0,
    WS_SITES_SLTI = 1u << 1,
    WS_SITES_RANGE = 1u << 2,
    WS_SITES_SLTI_LOWER = 1u << 3,
    WS_SITES_NEGSUB = 1u << 4,
    WS_SITES_VXRANGE = 1u << 5,
    WS_SITES_DEPTH = 1u << 6,
    WS_SITES_PLANE_NX = 1u << 7,
    WS_SITES_XCLIP_LOAD = 1u << 8,
    WS_SITES_CULL_KEEP = 1u << 9,
    WS_SITES_ANGLE = 1u << 10,
    WS_SITES_SIGNED_X = 1u << 11,
    WS_SITES_BACKDROP = 1u << 12,
    WS_SITES_ASPECT_CONE = 1u << 13,
    WS_SITES_AUTO_CULL = 1u << 14,
    WS_SITES_AUTO_BACKDROP = 1u << 15,
};
extern uint32_t ws_configured_sites;
void ws_note_site_kind(uint32_t kind, bool present);

// Site predicates: 1 when the instruction address (any segment) is on the list.
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn);
int psx_ws_is_backdrop_site(uint32_t pc);

// Automatic screen-cull recognition over a window of guest instruction words.
int psx_ws_auto_cull_on();
int psx_ws_is_cull_w_imm(int32_t value);
int psx_ws_func_has_screen_cull(const uint32_t* words, int n);
int psx_ws_cull_bltz_at(const uint32_t* words, int n, int index);

// The cull-keep and angle sites, searched by their hooks.
struct WsCullKeepSite {
    uint32_t address;
    uint32_t expected;
    int32_t result;
};
struct WsAngleSite {
    uint32_t address;
    uint32_t expected;
};
// The site matching (pc AND 0x1FFFFFFF, insn), or null.
const WsCullKeepSite* ws_find_cull_keep_site(uint32_t pc, uint32_t insn);
const WsAngleSite* ws_find_angle_site(uint32_t pc, uint32_t insn);

// Ordering-table hints of another title (no caller in this program).
uint32_t psx_qx_note_wood_batch_ot(uint32_t address);
uint32_t psx_qx_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_qx_wood_batch_ot();
uint32_t psx_qx_note_sibling_ot_hint(uint32_t address);
uint32_t psx_qx_sibling_ot_hint();
