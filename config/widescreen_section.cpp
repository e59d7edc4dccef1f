// [widescreen]: sprite tagging, HUD squashing, gameplay gating, native-wide options, signed X-bound
// sites and the offered choices; then the bg2d, backdrop and dome sub-tables.
#include <array>
#include <set>
#include <utility>

#include "config/game_sections.h"
#include "config/mips_fields.h"
#include "config/toml_fields.h"

namespace CorvaneV4 {

using namespace toml_fields;

namespace {

// These limits bind only a non-zero scale; 0 is let through separately where the key is read.
constexpr int64_t kEdgeScaleMin = 100;
constexpr int64_t kEdgeScaleMax = 400;
// Held in 64 bits so that a count can be compared before it is narrowed: 4294967296 cast straight
// to uint32_t would become 0.
constexpr int64_t kPositiveU32Max = 0xFFFFFFFF;

// Appends the accepted sites to cfg in file order. The list is not cleared first, so a second call
// on the same record would add every site again.
void read_signed_bounds(const toml::value& ws, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* list = member(ws, "signed_x_bound");
    if (!list)
        return;
    // Holds masked addresses and lives for one call, so it catches duplicates within this table
    // only, not against sites already in cfg.
    std::set<uint32_t> seen;
    for (const toml::value& entry : list->as_array()) {
        WidescreenSignedBoundSite site;
        site.address = hex_value(toml::find(entry, "address"), "widescreen.signed_x_bound.address");
        site.expected = hex_value(toml::find(entry, "expected"), "widescreen.signed_x_bound.expected");
        // Only the opcode field is compared, so register and immediate are free: 0x3C020140 passes
        // as a LUI, while 0x24020140, an ADDIU, is refused.
        if (mips::opcode(site.expected) != mips::kOpLui)
            fail("{}: [[widescreen.signed_x_bound]] expected must be LUI", ctx.path_text);
        // Masking makes aliases collide: 0x80012340 and 0xA0012340 are one site, and the second is
        // refused. The site itself keeps its address as written.
        if (!seen.insert(site.address & mips::kPhysicalMask).second)
            fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", ctx.path_text, site.address);
        cfg.signed_x_bound_sites.push_back(site);
    }
}

}  // namespace

// Without the table nothing is written and cfg keeps its starting values. With it, an absent
// boolean key takes the default given in its call here, whatever cfg held before. Fields are
// assigned before they are checked, so cfg may be partly filled when fail() is reached.
void read_widescreen_top(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg)
{
    const toml::value* table = table_member(root, "widescreen");
    if (!table)
        return;
    const toml::value& ws = *table;
    cfg.sprite_tag_funcs = get_hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    cfg.sprite_anchor_addr = get_hex(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", 0);
    // Address 0 doubles as "not given", so writing 0 explicitly beside a non-empty function list
    // is refused too.
    if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0)
        fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", ctx.path_text);
    cfg.hud_sprt_squash = get_bool(ws, "hud_sprt_squash", false);
    cfg.auto_ui_squash = get_bool(ws, "auto_ui_squash", false);
    cfg.full_2d = get_bool(ws, "full_2d", false);
    cfg.gte_game_mode = get_bool(ws, "gte_game_mode", false);
    cfg.precise_nclip = get_bool(ws, "precise_nclip", false);

    const toml::value* state_addr = member(ws, "gameplay_state_addr");
    const toml::value* state_values = member(ws, "gameplay_state_values");
    // The casts compare presence, not pointers: both keys or neither. After this check, testing
    // one of the pair is enough.
    if (bool(state_addr) != bool(state_values))
        fail("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", ctx.path_text);
    if (state_addr) {
        cfg.gameplay_state_addr = hex_value(*state_addr, "widescreen.gameplay_state_addr");
        cfg.gameplay_state_values = get_hex_list(ws, "gameplay_state_values", "widescreen.gameplay_state_values");
        // The presence check accepts a key written as an empty list, so emptiness needs its own
        // test.
        if (cfg.gameplay_state_values.empty())
            fail("{}: [widescreen] gameplay_state_values must not be empty", ctx.path_text);
    }

    cfg.native_wide = get_bool(ws, "native_wide", true);
    cfg.nw_hud_corners = get_bool(ws, "nw_hud_corners", false);

    const toml::value* lo = member(ws, "nw_left_hud_packet_lo");
    const toml::value* hi = member(ws, "nw_left_hud_packet_hi");
    if (bool(lo) != bool(hi))
        fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", ctx.path_text);
    // Reading through hi is sound only because the pair check above has made it present whenever
    // lo is.
    if (lo) {
        cfg.nw_left_hud_packet_lo = hex_value(*lo, "widescreen.nw_left_hud_packet_lo");
        cfg.nw_left_hud_packet_hi = hex_value(*hi, "widescreen.nw_left_hud_packet_hi");
        // The comparison is strict, so equal bounds count as empty and are refused.
        if (!(cfg.nw_left_hud_packet_lo < cfg.nw_left_hud_packet_hi))
            fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", ctx.path_text);
    }

    cfg.nw_backdrop = get_bool(ws, "nw_backdrop", false);
    cfg.clear_reveal = get_bool(ws, "clear_reveal", false);
    cfg.nw_flat_backdrop = get_bool(ws, "nw_flat_backdrop", false);
    cfg.nw_phase_backdrop = get_bool(ws, "nw_phase_backdrop", false);
    cfg.nw_textured_edges = get_bool(ws, "nw_textured_edges", false);
    // Kept in 64 bits until the range is checked, so the narrowing below cannot lose bits. The
    // default 0 skips the range: 0, 100 and 400 pass, 99 and 401 fail.
    const int64_t scale = get_int(ws, "nw_textured_edge_scale", 0);
    if (scale != 0 && (scale < kEdgeScaleMin || scale > kEdgeScaleMax))
        fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", ctx.path_text);
    cfg.nw_textured_edge_scale = int32_t(scale);
    cfg.nw_full_mirror = get_bool(ws, "nw_full_mirror", false);

    read_signed_bounds(ws, ctx, cfg);

    cfg.offer = get_bool(ws, "offer", true);
    cfg.offer_ultrawide = get_bool(ws, "offer_ultrawide", false);
    cfg.adaptive_view = get_bool(ws, "adaptive_view", false);
}

// Each sub-table is optional and independent; a missing one leaves its fields in cfg untouched. No
// context is passed in, so messages here name the key but not the file.
void read_widescreen_layers(const toml::value& root, GameConfig& cfg)
{
    const toml::value* ws = table_member(root, "widescreen");
    if (!ws)
        return;
    if (const toml::value* bg = table_member(*ws, "bg2d")) {
        // Each row ties a key to the field it fills. The size is written by hand: raising it
        // without adding a row would leave a null key and a null pointer for the loop to use.
        const std::array<std::pair<const char*, uint32_t*>, 11> hex_keys{{
            {"count_site", &cfg.count_site},
            {"startcol_site", &cfg.startcol_site},
            {"startx_site", &cfg.startx_site},
            {"stream_left_site", &cfg.stream_left_site},
            {"stream_right_site", &cfg.stream_right_site},
            {"bufbase_site", &cfg.bufbase_site},
            {"cap_site", &cfg.cap_site},
            {"layer_base", &cfg.layer_base},
            {"ring_base", &cfg.ring_base},
            {"map_size_addr", &cfg.map_size_addr},
            {"layer_stride_addr", &cfg.layer_stride_addr},
        }};
        // The field's current value is passed as the default, so an absent key leaves it as it
        // was.
        for (const auto& [key, out] : hex_keys)
            *out = get_hex(*bg, key, std::string("widescreen.bg2d.") + key, *out);
        const std::array<std::pair<const char*, uint32_t*>, 4> count_keys{{
            {"ring_cols", &cfg.ring_cols},
            {"layer_count", &cfg.layer_count},
            {"layer_struct_stride", &cfg.layer_struct_stride},
            {"packet_cap", &cfg.packet_cap},
        }};
        for (const auto& [key, out] : count_keys) {
            // The default is the current value, so a starting value is range-checked like a
            // configured one.
            const int64_t n = get_int(*bg, key, *out);
            // Checked before the cast, which would turn -1 into 4294967295.
            if (n < 1 || n > kPositiveU32Max)
                fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
            *out = uint32_t(n);
        }
        // A power of two has a single bit set: 64 & 63 is 0, but 48 & 47 is 32 and fails. Zero
        // would slip through this test; the loop above has already refused it.
        if ((cfg.ring_cols & (cfg.ring_cols - 1)) != 0)
            fail("widescreen.bg2d.ring_cols must be a power of two");
        cfg.init_func = get_hex(*bg, "init_func", "widescreen.bg2d.init_func", cfg.init_func);
    }
    if (const toml::value* backdrop = table_member(*ws, "backdrop")) {
        // Both lists are assigned rather than merged, so this table replaces whatever cfg held.
        cfg.backdrop_x_sites = get_hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites");
        cfg.unsquash_funcs = get_hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (const toml::value* dome = table_member(*ws, "dome"))
        cfg.dome_call_sites = get_hex_list(*dome, "call_sites", "widescreen.dome.call_sites");
}

}  // namespace CorvaneV4
