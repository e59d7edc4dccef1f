/*
 * Copies the widescreen part of the game configuration into a fresh WsSettings and applies it
 * together with three callbacks. The copy is written out field by field because the two records
 * differ in names, element types and site structures. Nothing is computed or checked on the way,
 * so the values arrive as the configuration holds them, apart from integer casts.
 */
#include "app/widescreen_push.h"

#include "host/ws_projection.h"
#include "runtime/gpu/opengl/gl_renderer.h"
#include "runtime/gte/gte_widescreen.h"

namespace {

// Vectors with different element types cannot be assigned to each other; the range constructor
// converts element by element and keeps the order.
template <typename To, typename From>
std::vector<To> converted(const std::vector<From>& values)
{
    return std::vector<To>(values.begin(), values.end());
}

}  // namespace

WsSettings ws_settings_from_game_config(const CorvaneV4::GameConfig& c)
{
    // A field that is not copied below keeps the default of WsSettings, so a new configuration key
    // needs its own line here.
    WsSettings s;
    s.sprite_anchor_addr = c.sprite_anchor_addr;
    s.hud_sprt_squash = c.hud_sprt_squash;
    s.full_2d = c.full_2d;
    s.auto_ui_squash = c.auto_ui_squash;
    s.clear_reveal = c.clear_reveal;
    s.gte_game_mode = c.gte_game_mode;
    s.precise_nclip = c.precise_nclip;
    s.native_wide = c.native_wide;
    s.nw_hud_corners = c.nw_hud_corners;
    s.nw_left_hud_packet_lo = c.nw_left_hud_packet_lo;
    s.nw_left_hud_packet_hi = c.nw_left_hud_packet_hi;
    s.nw_backdrop = c.nw_backdrop;
    s.nw_flat_backdrop = c.nw_flat_backdrop;
    s.nw_phase_backdrop = c.nw_phase_backdrop;
    s.nw_textured_edges = c.nw_textured_edges;
    s.nw_textured_edge_scale = c.nw_textured_edge_scale;
    s.nw_full_mirror = c.nw_full_mirror;
    s.auto_screen_x = c.auto_screen_x;
    s.auto_backdrop = c.auto_backdrop;
    s.guard_pixels = int32_t(c.guard_pixels);
    s.activation_guard_pixels = int32_t(c.activation_guard_pixels);
    s.gameplay_state_addr = c.gameplay_state_addr;
    s.gameplay_state_values = converted<int32_t>(c.gameplay_state_values);
    s.screen_w_imms = converted<int32_t>(c.screen_w_imms);
    s.screen_h_imms = converted<int32_t>(c.screen_h_imms);

    s.bias_sites = c.bias_sites;
    s.slti_sites = c.slti_sites;
    s.range_sites = c.range_sites;
    s.slti_lower_sites = c.slti_lower_sites;
    s.negsub_sites = c.negsub_sites;
    s.vxrange_sites = c.vxrange_sites;
    s.depth_sites = c.depth_sites;
    s.plane_nx_sites = c.plane_nx_sites;
    s.xclip_load_sites = c.xclip_load_sites;
    s.backdrop_x_sites = c.backdrop_x_sites;
    // Filled by position, so the order must match the members of the engine's site type.
    for (const auto& k : c.cull_keep_sites)
        s.cull_keep_sites.push_back({k.address, k.expected, k.result});
    for (const auto& a : c.cull_angle_sites)
        s.angle_sites.push_back({a.address, a.expected});
    for (const auto& b : c.signed_x_bound_sites)
        s.signed_x_bound_sites.push_back({b.address, b.expected});

    for (const auto& cone : c.aspect_cone_sites) {
        WsConeSiteSetting site;
        site.address = cone.address;
        site.expected = cone.expected;
        // No scaling happens here, so the configured threshold must already be in Q10, where 1024
        // is 1.0 and a cosine of 0.5 is 512.
        site.cos_q10 = cone.cosine_threshold;
        // The register numbers shrink to eight bits: 0 to 31 pass unchanged, while 256 would
        // become 0.
        site.object_reg = uint8_t(cone.object_reg);
        site.x_reg = uint8_t(cone.x_reg);
        site.z_reg = uint8_t(cone.z_reg);
        site.y_reg = uint8_t(cone.y_reg);
        site.queue_guard = cone.queue_guard;
        s.aspect_cone_sites.push_back(site);
    }
    s.forward_addr = c.forward_addr;
    s.object_type_offset = c.object_type_offset;
    s.hysteresis_pixels = int32_t(c.hysteresis_pixels);
    s.queue_reserve = int32_t(c.queue_reserve);
    s.queue_count_addrs = c.queue_count_addrs;
    s.queue_capacities = c.queue_capacities;
    s.queue_type_masks = c.queue_type_masks;
    s.dome_call_sites = c.dome_call_sites;

    // The configuration names these without the prefix: layer_base becomes bg2d_layer_base.
    s.bg2d_layer_base = c.layer_base;
    s.bg2d_ring_base = c.ring_base;
    s.bg2d_map_size_addr = c.map_size_addr;
    s.bg2d_layer_stride_addr = c.layer_stride_addr;
    s.bg2d_ring_cols = c.ring_cols;
    s.bg2d_layer_count = c.layer_count;
    s.bg2d_layer_struct_stride = c.layer_struct_stride;
    s.bg2d_packet_cap = c.packet_cap;
    return s;
}

void push_widescreen_settings(const CorvaneV4::GameConfig& config)
{
    // Also filled by position; gpu_ws_apply_settings receives the functions themselves, and none
    // of them is called here.
    const WsNeighbourSteps neighbours{ws_set_game_native_wide, gl_renderer_set_wide_fast,
                                      gte_ws_configure_dome_sites};
    gpu_ws_apply_settings(ws_settings_from_game_config(config), neighbours);
}
