// The widescreen engine's game-specific settings as one runtime-side record, starting from the same
// defaults as game.toml's tables. The application fills it from the game configuration and applies
// it once at start-up, together with the few widescreen values that other modules keep (the
// display's native-wide request, the OpenGL renderer's wide fast path, the GTE's dome sites); the
// display aspect and mode follow through gpu_ws_configure with the record's anchor and HUD switch.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "config/widescreen_defaults.h"

struct WsConeSiteSetting {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cos_q10 = 0;
    uint8_t object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
    bool queue_guard = true;

    bool operator==(const WsConeSiteSetting&) const = default;
};

struct WsSiteWord {
    uint32_t address = 0;
    uint32_t expected = 0;

    bool operator==(const WsSiteWord&) const = default;
};

struct WsKeepSiteSetting {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0;

    bool operator==(const WsKeepSiteSetting&) const = default;
};

struct WsSettings {
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool full_2d = false;
    bool auto_ui_squash = false;
    bool clear_reveal = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0, nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    int32_t guard_pixels = 0;
    int32_t activation_guard_pixels = 0;
    uint32_t gameplay_state_addr = 0;
    std::vector<int32_t> gameplay_state_values;
    std::vector<int32_t> screen_w_imms{CorvaneV4::widescreen_defaults::kScreenWidthImms.begin(),
                                       CorvaneV4::widescreen_defaults::kScreenWidthImms.end()};
    std::vector<int32_t> screen_h_imms{CorvaneV4::widescreen_defaults::kScreenHeightImms.begin(),
                                       CorvaneV4::widescreen_defaults::kScreenHeightImms.end()};

    std::vector<uint32_t> bias_sites, slti_sites, range_sites, slti_lower_sites, negsub_sites, vxrange_sites,
        depth_sites, plane_nx_sites, xclip_load_sites, backdrop_x_sites;
    std::vector<WsKeepSiteSetting> cull_keep_sites;
    std::vector<WsSiteWord> angle_sites;
    std::vector<WsSiteWord> signed_x_bound_sites;

    std::vector<WsConeSiteSetting> aspect_cone_sites;
    uint32_t forward_addr = 0;
    uint32_t object_type_offset = 0;
    int32_t hysteresis_pixels = 0;
    int32_t queue_reserve = 0;
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};

    std::vector<uint32_t> dome_call_sites;

    // The 2D background streamer.
    uint32_t bg2d_layer_base = CorvaneV4::widescreen_defaults::kBg2dLayerBase;
    uint32_t bg2d_ring_base = CorvaneV4::widescreen_defaults::kBg2dRingBase;
    uint32_t bg2d_map_size_addr = CorvaneV4::widescreen_defaults::kBg2dMapSizeAddr;
    uint32_t bg2d_layer_stride_addr = CorvaneV4::widescreen_defaults::kBg2dLayerStrideAddr;
    uint32_t bg2d_ring_cols = CorvaneV4::widescreen_defaults::kBg2dRingCols;
    uint32_t bg2d_layer_count = CorvaneV4::widescreen_defaults::kBg2dLayerCount;
    uint32_t bg2d_layer_struct_stride = CorvaneV4::widescreen_defaults::kBg2dLayerStructStride;
    uint32_t bg2d_packet_cap = CorvaneV4::widescreen_defaults::kBg2dPacketCap;

    bool operator==(const WsSettings&) const = default;
};

// The start-up steps of the modules beside the engine that take their widescreen value between the
// engine's setters; a null step is left out.
struct WsNeighbourSteps {
    void (*set_native_wide)(int on);
    void (*set_wide_fast)(int on);
    void (*configure_dome_sites)(const uint32_t* sites, int count);
};

// Calls every setter of the engine with the record's values, and the neighbours' steps in their
// places. The screen-size immediates and the backdrop sites are handed over only when the record
// has some, so an empty list leaves the engine's own.
void gpu_ws_apply_settings(const WsSettings& s, const WsNeighbourSteps& neighbours = {});
