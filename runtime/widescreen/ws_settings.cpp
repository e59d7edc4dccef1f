/*
 * Hands the settings record to the engine setter by setter in one pass and keeps no state of its
 * own. Scalars and plain lists go straight through, while lists of records are first split into
 * parallel arrays, since those setters take one pointer per field and one shared count. Steps
 * belonging to neighbouring modules run between the engine's own setters. The split arrays are
 * locals, so the pointers passed on are good only during the call.
 */
#include "runtime/widescreen/ws_settings.h"

#include "runtime/widescreen/ws_bg2d.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_view_cone.h"

namespace {

int count(const auto& v) { return int(v.size()); }

}  // namespace

void gpu_ws_apply_settings(const WsSettings& s, const WsNeighbourSteps& n)
{
    gpu_ws_set_auto_ui_squash(s.auto_ui_squash);
    gpu_ws_set_full_2d(s.full_2d);
    gpu_ws_bg2d_configure(s.bg2d_layer_base, s.bg2d_ring_base, s.bg2d_map_size_addr, s.bg2d_layer_stride_addr,
                          s.bg2d_ring_cols, s.bg2d_layer_count, s.bg2d_layer_struct_stride, s.bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(s.gte_game_mode);
    gpu_ws_set_precise_nclip(s.precise_nclip);
    gpu_ws_set_gameplay_state_gate(s.gameplay_state_addr, s.gameplay_state_values.data(),
                                   count(s.gameplay_state_values));
    if (n.set_native_wide != nullptr)
        n.set_native_wide(s.native_wide ? 1 : 0);
    gpu_ws_set_nw_hud_corners(s.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(s.nw_left_hud_packet_lo, s.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(s.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(s.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(s.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(s.nw_textured_edges, s.nw_textured_edge_scale);
    // A full mirror draws every primitive again on the wide target; the fast path fills the centre
    // by a blit instead.
    if (n.set_wide_fast != nullptr)
        n.set_wide_fast(s.nw_full_mirror ? 0 : 1);

    // Scratch columns shared by the record lists below. Each use has to clear them first, or the
    // sites of the previous list would be handed over again in front of the new ones.
    std::vector<uint32_t> addresses, words;
    using PairSetter = void (*)(const uint32_t*, const uint32_t*, int);
    // Entry i of both arrays describes the same site. An empty list still reaches the setter, with
    // a count of 0.
    const auto set_pairs = [&](const std::vector<WsSiteWord>& sites, PairSetter setter) {
        addresses.clear();
        words.clear();
        for (const WsSiteWord& w : sites) {
            addresses.push_back(w.address);
            words.push_back(w.expected);
        }
        setter(addresses.data(), words.data(), count(addresses));
    };
    set_pairs(s.signed_x_bound_sites, gpu_ws_set_signed_x_bound_sites);
    gpu_ws_set_clear_reveal(s.clear_reveal);
    gpu_ws_set_cull_guard_pixels(s.guard_pixels);
    gpu_ws_set_activation_guard_pixels(s.activation_guard_pixels);
    gpu_ws_set_explicit_cull_sites(s.bias_sites.data(), count(s.bias_sites), s.slti_sites.data(),
                                   count(s.slti_sites), s.range_sites.data(), count(s.range_sites));
    gpu_ws_set_slti_lower_cull_sites(s.slti_lower_sites.data(), count(s.slti_lower_sites));
    gpu_ws_set_negsub_cull_sites(s.negsub_sites.data(), count(s.negsub_sites));
    gpu_ws_set_vxrange_cull_sites(s.vxrange_sites.data(), count(s.vxrange_sites));
    gpu_ws_set_depth_cull_sites(s.depth_sites.data(), count(s.depth_sites));
    gpu_ws_set_plane_nx_sites(s.plane_nx_sites.data(), count(s.plane_nx_sites));
    gpu_ws_set_xclip_load_sites(s.xclip_load_sites.data(), count(s.xclip_load_sites));

    // Keep sites carry a third column, the signed result, so the pair helper does not fit. The
    // clearing drops what the signed bound sites left in the shared arrays.
    addresses.clear();
    words.clear();
    std::vector<int32_t> results;
    for (const WsKeepSiteSetting& k : s.cull_keep_sites) {
        addresses.push_back(k.address);
        words.push_back(k.expected);
        results.push_back(k.result);
    }
    gpu_ws_set_cull_keep_sites(addresses.data(), words.data(), results.data(), count(addresses));
    set_pairs(s.angle_sites, gpu_ws_set_angle_sites);

    // Cone sites are split into eight columns filled in step, which lets the count of the first
    // stand for them all. The guard flag is stored as a byte because std::vector<bool> packs its
    // bits and offers no data() pointer.
    addresses.clear();
    words.clear();
    std::vector<int32_t> cosines;
    std::vector<uint8_t> objects, xs, zs, ys, guards;
    for (const WsConeSiteSetting& c : s.aspect_cone_sites) {
        addresses.push_back(c.address);
        words.push_back(c.expected);
        cosines.push_back(c.cos_q10);
        objects.push_back(c.object_reg);
        xs.push_back(c.x_reg);
        zs.push_back(c.z_reg);
        ys.push_back(c.y_reg);
        guards.push_back(c.queue_guard ? 1 : 0);
    }
    // The setter copies at most 64 sites into its own table and also clears the per-object state
    // and the counters. The three queue arrays are not covered by the count: it reads
    // kWsConeQueues entries from each, so they must be at least that long.
    gpu_ws_set_aspect_cone(addresses.data(), words.data(), cosines.data(), objects.data(), xs.data(), zs.data(),
                           ys.data(), guards.data(), count(addresses), s.forward_addr, s.object_type_offset,
                           s.hysteresis_pixels, s.queue_reserve, s.queue_count_addrs.data(),
                           s.queue_capacities.data(), s.queue_type_masks.data());
    if (n.configure_dome_sites != nullptr)
        n.configure_dome_sites(s.dome_call_sites.data(), count(s.dome_call_sites));

    gpu_ws_set_auto_hooks(s.auto_screen_x, s.auto_backdrop);
    // One filled list is enough to send both. With widths set and heights empty, the heights go
    // over with a count of 0.
    if (!s.screen_w_imms.empty() || !s.screen_h_imms.empty())
        gpu_ws_set_cull_imms(s.screen_w_imms.data(), count(s.screen_w_imms), s.screen_h_imms.data(),
                             count(s.screen_h_imms));
    if (!s.backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(s.backdrop_x_sites.data(), count(s.backdrop_x_sites));
}
