// The GameConfig record: what game.toml says, member by member, as the loader and its section
// readers fill it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/netplay_disc_expect.h"
#include "config/runtime_config.h"
#include "config/widescreen_defaults.h"
#include "config/widescreen_sites.h"
#include "config/zodevuvu_patch.h"

namespace CorvaneV4 {

// Sixteen bytes below 0x80200000, the end of the console's 2 MB of main RAM as seen through KSEG0.
// Used when neither game.toml nor the EXE header gives a stack.
inline constexpr uint32_t kDefaultStackBase = 0x801FFFF0u;

// The initial values are what a game gets when its file leaves a key out.
// overlay_codegen_config_hash() picks members by hand, so a new member that changes generated
// overlay code has to be added there too, or stale native libraries stay in use.
struct GameConfig {
    // Absolute, whatever form the caller passed.
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    // This and text_size come from game.toml or the EXE header; loading fails if neither gives
    // them. entry_pc falls back to load_address instead.
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = kDefaultStackBase;
    // In the order written, resolved against the project root. A single "disc" key gives a list of
    // one.
    std::vector<std::filesystem::path> discs;
    bool has_disc_crc = false;
    // Meaningful only while has_disc_crc is set.
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    NetplayDiscExpect netplay_disc;
    // Empty or "vertical_split".
    std::string local_viewport;
    // Empty, "16:9", "21:9" or "adaptive"; not empty only when local_viewport is set.
    std::string local_viewport_aspect;

    // [zodevuvu]: the code generator's settings and instruction patches.
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    // The overlay hash takes each patch's physical address, expected word and replacement, so
    // editing any of these starts a new cache folder.
    std::vector<ZodevuvuPatch> patches;

    // Its overlay compile commands may have been cleared after parsing, when other users can
    // change game.toml.
    RuntimeConfig runtime;

    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;

    std::vector<uint32_t> data_shard_funcs;

    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    // Hashed together with the flag above, even while that flag is false.
    std::vector<uint32_t> load_charge_batch_funcs;

    // [load_accel.vsync_query]
    uint32_t vsync_query_func = 0;  // 0: no configured site
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [card_driver]: the game's memory-card driver words that the serial port's card workaround
    // reads (its state, negative when not waiting; non-zero while waiting; non-zero when finished).
    uint32_t card_driver_state_addr = 0x800A6C10;
    uint32_t card_driver_waiting_addr = 0x800B4E30;
    uint32_t card_driver_done_addr = 0x800B4E38;

    // [widescreen.cull]
    std::vector<uint32_t> bias_sites;
    // The lists from here to branch_keep_sites are each hashed as a set under a label of their
    // own. Moving an address from range_sites to a1_sites changes the overlay hash; reordering or
    // repeating it within one list does not.
    std::vector<uint32_t> range_sites;
    std::vector<uint32_t> a1_sites;
    std::vector<uint32_t> screen_x_sites;
    std::vector<uint32_t> slti_sites;
    std::vector<uint32_t> slti_lower_sites;
    std::vector<uint32_t> bltz_sites;
    std::vector<uint32_t> negsub_sites;
    std::vector<uint32_t> vxrange_sites;
    std::vector<uint32_t> depth_sites;
    std::vector<uint32_t> plane_nx_sites;
    std::vector<uint32_t> xclip_load_sites;
    std::vector<uint32_t> nclip_keep_sites;
    std::vector<uint32_t> branch_keep_sites;
    // Unlike the plain lists, these sites carry further fields that are hashed with the address,
    // and repeated entries count.
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    // The scalars from here to queue_reserve enter the overlay hash in a fixed order without
    // labels, zeros included.
    uint32_t forward_addr = 0;
    uint32_t object_type_offset = 0;
    uint32_t object_reg = 0;
    uint32_t x_reg = 0;
    uint32_t z_reg = 0;
    uint32_t y_reg = 0;
    uint32_t hysteresis_pixels = 0;
    uint32_t queue_reserve = 0;
    // In these three arrays the position of a value matters to the overlay hash, so they must not
    // be sorted.
    std::array<uint32_t, 3> queue_count_addrs{};
    std::array<uint32_t, 3> queue_capacities{};
    std::array<uint32_t, 3> queue_type_masks{};
    uint32_t guard_pixels = 0;
    uint32_t activation_guard_pixels = 0;
    // Starts with the built-in immediates instead of empty, so changing those defaults can change
    // the overlay hash of a game that never mentions them.
    std::vector<uint32_t> screen_w_imms{widescreen_defaults::kScreenWidthImms.begin(),
                                        widescreen_defaults::kScreenWidthImms.end()};
    std::vector<uint32_t> screen_h_imms{widescreen_defaults::kScreenHeightImms.begin(),
                                        widescreen_defaults::kScreenHeightImms.end()};

    // [widescreen.backdrop], [widescreen.dome]
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> unsquash_funcs;
    // Not part of the overlay hash, unlike the two lists above.
    std::vector<uint32_t> dome_call_sites;

    // This flag and auto_backdrop are hashed for overlays; the other switches of this group are
    // not.
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;

    // Native-wide rendering.
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;

    // Hashed as pairs of address and expected word.
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;

    bool offer = true;
    // Comes from [video], not from a widescreen table, and is false when that table or key is
    // absent.
    bool offer_vulkan = false;
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // [widescreen.bg2d]: scrolling background layers.
    uint32_t count_site = 0;
    uint32_t startcol_site = 0;
    uint32_t startx_site = 0;
    uint32_t stream_left_site = 0;
    uint32_t stream_right_site = 0;
    uint32_t bufbase_site = 0;
    uint32_t cap_site = 0;
    uint32_t layer_base = widescreen_defaults::kBg2dLayerBase;
    uint32_t ring_base = widescreen_defaults::kBg2dRingBase;
    uint32_t map_size_addr = widescreen_defaults::kBg2dMapSizeAddr;
    uint32_t layer_stride_addr = widescreen_defaults::kBg2dLayerStrideAddr;
    uint32_t ring_cols = widescreen_defaults::kBg2dRingCols;
    uint32_t layer_count = widescreen_defaults::kBg2dLayerCount;
    uint32_t layer_struct_stride = widescreen_defaults::kBg2dLayerStructStride;
    // The one member of the bg2d group that the overlay hash reads.
    uint32_t init_func = 0;
    uint32_t packet_cap = widescreen_defaults::kBg2dPacketCap;
};

}  // namespace CorvaneV4
