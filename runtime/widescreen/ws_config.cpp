// The widescreen engine's configuration, site lists and predicates.
#include "runtime/widescreen/ws_config.h"

#include <algorithm>

#include "config/widescreen_defaults.h"

#include "runtime/widescreen/ws_internal.h"

int32_t ws_mode = 0;
// Equal terms in ws_xnum and ws_xden mean no squeeze: gpu_ws_get_debug reports the engine as
// configured only when they differ.
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;

int32_t ws_full_2d = 0;
int32_t ws_auto_ui_squash = 0;
int32_t ws_clear_reveal = 0;
int ws_gte_game_mode_cfg = 0;
int32_t ws_precise_nclip_cfg = 0;
int32_t ws_nw_hud_corners = 0;
int32_t ws_nw_hud_tag_rects = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
int32_t ws_nw_backdrop = 0;
int32_t ws_nw_textured_edges = 0;
int32_t ws_auto_cull_on_cfg = 0, ws_auto_backdrop_on_cfg = 0;
int32_t ws_cull_guard_pixels = 0;
int32_t ws_activation_guard_pixels = 0;
int32_t ws_margin_override = -1;
uint32_t ws_gameplay_state_addr = 0;
int32_t ws_gameplay_state_values[kWsGameplayValueCapacity];
int32_t ws_gameplay_state_value_count = 0;
using CorvaneV4::widescreen_defaults::kScreenHeightImms;
using CorvaneV4::widescreen_defaults::kScreenWidthImms;
// The two initialisers index elements 0 and 1 while the counts come from size(). A third default
// would raise the count without being stored, so the search would include a zero entry instead of
// the new value.
static_assert(kScreenWidthImms.size() == 2 && kScreenHeightImms.size() == 2, "the initialisers below name two values");
int32_t ws_cull_w_imms[kWsImmCapacity] = {int32_t(kScreenWidthImms[0]), int32_t(kScreenWidthImms[1])};
int32_t ws_cull_w_n = int32_t(kScreenWidthImms.size());
int32_t ws_cull_h_imms[kWsImmCapacity] = {int32_t(kScreenHeightImms[0]), int32_t(kScreenHeightImms[1])};
int32_t ws_cull_h_n = int32_t(kScreenHeightImms.size());
uint32_t ws_configured_sites = 0;

namespace {

inline constexpr uint32_t kOpSlti = 0x0A, kOpSltiu = 0x0B, kOpRegimm = 0x01, kOpSpecial = 0x00;
inline constexpr uint32_t kFnAddu = 0x21, kFnSubu = 0x23;
// Search distances in instruction words for psx_ws_cull_bltz_at: how far past the branch the SUBU
// may lie, and how far past the SUBU the compare may lie.
inline constexpr int kSubuLookahead = 4;
inline constexpr int kSltiAfterSubu = 2;

struct SiteList {
    uint32_t addr[kWsSiteCapacity];
    int n;
};

// Each list is replaced by set_list and searched by on_list. Only the first n addresses count;
// older entries can remain behind them after a shorter list is set.
SiteList s_bias, s_slti, s_range, s_slti_lower, s_negsub, s_vxrange, s_depth, s_plane_nx, s_xclip_load;
WsCullKeepSite s_keep[kWsSiteCapacity];
int s_keep_n = 0;
WsAngleSite s_angle[kWsSiteCapacity];
int s_angle_n = 0;
WsAngleSite s_signed_x[kWsSiteCapacity];  // address and expected LUI word
int s_signed_x_n = 0;
uint32_t s_backdrop[kWsBackdropSiteCapacity];
int s_backdrop_n = 0;

int32_t flag(int on) { return on ? 1 : 0; }
int clamp_count(int n, int capacity) { return std::clamp(n, 0, capacity); }

// Replaces the whole list: a null pointer or a count of zero or less empties it, and a count above
// the capacity is cut without notice. Addresses are stored masked so that on_list, which masks the
// pc the same way, matches through any segment: 0x80012340 and 0xA0012340 both become 0x00012340.
// The kind bit must follow the new count, because the interpreter skips the search when it is
// clear.
void set_list(SiteList& list, uint32_t kind, const uint32_t* sites, int n)
{
    list.n = sites ? clamp_count(n, kWsSiteCapacity) : 0;
    for (int i = 0; i < list.n; ++i)
        list.addr[i] = sites[i] & kWsSiteMask;
    ws_note_site_kind(kind, list.n > 0);
}

int on_list(const SiteList& list, uint32_t pc)
{
    const uint32_t a = pc & kWsSiteMask;
    for (int i = 0; i < list.n; ++i)
        if (list.addr[i] == a)
            return 1;
    return 0;
}

// Unlike set_list, a null or empty input keeps the present values, so a caller can replace the
// widths alone and leave the heights at their defaults.
void set_imms(int32_t* dst, int32_t* count, const int32_t* src, int n)
{
    if (src == nullptr || n <= 0)
        return;
    *count = std::min(n, kWsImmCapacity);
    std::copy(src, src + *count, dst);
}

bool is_slti_kind(uint32_t w)
{
    const uint32_t op = w >> 26;
    return op == kOpSlti || op == kOpSltiu;
}

// Compares the low 16 bits zero-extended. For the word 0x28420140 the opcode is 0x0A and the
// immediate is 0x0140, so it matches when the list holds 320.
bool imm_in(uint32_t w, const int32_t* imms, int n)
{
    const int32_t imm = int32_t(w & 0xFFFF);
    return std::find(imms, imms + n, imm) != imms + n;
}

// Uses the current width list, so a call to gpu_ws_set_cull_imms changes what the recognisers
// accept from then on.
bool is_width_slti(uint32_t w) { return is_slti_kind(w) && imm_in(w, ws_cull_w_imms, ws_cull_w_n); }

uint32_t field_rs(uint32_t w) { return (w >> 21) & 31; }
uint32_t field_rt(uint32_t w) { return (w >> 16) & 31; }
uint32_t field_rd(uint32_t w) { return (w >> 11) & 31; }
bool is_special(uint32_t w, uint32_t fn) { return (w >> 26) == kOpSpecial && (w & 0x3F) == fn; }

}  // namespace

// Changes only the bits in kind. With BIAS, SLTI and RANGE set (7), clearing SLTI (2) leaves 5.
void ws_note_site_kind(uint32_t kind, bool present)
{
    ws_configured_sites = present ? ws_configured_sites | kind : ws_configured_sites & ~kind;
}

void gpu_ws_set_full_2d(int on) { ws_full_2d = flag(on); }

// Clears the prepass results along with the switch, whether it goes on or off, so that counts and
// a rank gathered under the old setting are not carried over. kWsNoRank marks the rank as absent,
// which the debug report shows as -1.
void gpu_ws_set_auto_ui_squash(int on)
{
    ws_auto_ui_squash = flag(on);
    ws_ui_prepass_count = 0;
    ws_auto_ui_dense = 0;
    ws_auto_ui_candidate_count = 0;
    ws_auto_ui_transform_count = 0;
    ws_ui_prepass_rank = kWsNoRank;
}

void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = flag(on); }

void gpu_ws_set_gte_game_mode(int on) { ws_gte_game_mode_cfg = flag(on); }

void gpu_ws_set_precise_nclip(int on) { ws_precise_nclip_cfg = flag(on); }

void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = flag(on); }

void gpu_ws_set_nw_hud_tag_rects(int on) { ws_nw_hud_tag_rects = flag(on); }

// Both ends lose their segment bits, so an address has to be masked the same way before it is
// compared with this range.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi)
{
    ws_nw_left_hud_packet_lo = lo & kWsSiteMask;
    ws_nw_left_hud_packet_hi = hi & kWsSiteMask;
}

void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = flag(on); }

void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = flag(on); }

void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = flag(on); }

void gpu_ws_set_nw_textured_edges(int on, int scale_pct)
{
    ws_nw_textured_edges = flag(on);
    g_ws_tex_edge_pct = scale_pct;
}

// These two kinds have no site list, so their bits follow the switches directly.
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop)
{
    ws_auto_cull_on_cfg = flag(auto_cull);
    ws_auto_backdrop_on_cfg = flag(auto_backdrop);
    ws_note_site_kind(WS_SITES_AUTO_CULL, ws_auto_cull_on_cfg != 0);
    ws_note_site_kind(WS_SITES_AUTO_BACKDROP, ws_auto_backdrop_on_cfg != 0);
}

void gpu_ws_set_cull_guard_pixels(int pixels) { ws_cull_guard_pixels = std::clamp(pixels, 0, kWsGuardMax); }

void gpu_ws_set_activation_guard_pixels(int pixels)
{
    ws_activation_guard_pixels = std::clamp(pixels, 0, kWsGuardMax);
}

void gpu_ws_set_margin_override(int margin) { ws_margin_override = margin; }

// Null values give a count of zero, which makes the copy an empty range. The gate takes part in
// the debug game-mode test only with a nonzero address and at least one value; otherwise that test
// falls back to its other signals.
void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t* values, int count)
{
    ws_gameplay_state_addr = address;
    ws_gameplay_state_value_count = values ? clamp_count(count, kWsGameplayValueCapacity) : 0;
    std::copy(values, values + ws_gameplay_state_value_count, ws_gameplay_state_values);
}

void gpu_ws_set_cull_imms(const int32_t* widths, int nw, const int32_t* heights, int nh)
{
    set_imms(ws_cull_w_imms, &ws_cull_w_n, widths, nw);
    set_imms(ws_cull_h_imms, &ws_cull_h_n, heights, nh);
}

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int nbias, const uint32_t* slti, int nslti,
                                    const uint32_t* range, int nrange)
{
    set_list(s_bias, WS_SITES_BIAS, bias, nbias);
    set_list(s_slti, WS_SITES_SLTI, slti, nslti);
    set_list(s_range, WS_SITES_RANGE, range, nrange);
}

void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int n)
{
    set_list(s_slti_lower, WS_SITES_SLTI_LOWER, sites, n);
}

void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int n)
{
    set_list(s_negsub, WS_SITES_NEGSUB, sites, n);
}

void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int n)
{
    set_list(s_vxrange, WS_SITES_VXRANGE, sites, n);
}

void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int n)
{
    set_list(s_depth, WS_SITES_DEPTH, sites, n);
}

void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int n)
{
    set_list(s_plane_nx, WS_SITES_PLANE_NX, sites, n);
}

void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int n)
{
    set_list(s_xclip_load, WS_SITES_XCLIP_LOAD, sites, n);
}

// The three arrays run in parallel, so one null pointer empties the list. Results are reduced to 0
// or 1, while the instruction words are kept whole for the exact comparison in
// ws_find_cull_keep_site.
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* words, const int32_t* results, int n)
{
    s_keep_n = addresses && words && results ? clamp_count(n, kWsSiteCapacity) : 0;
    for (int i = 0; i < s_keep_n; ++i)
        s_keep[i] = {addresses[i] & kWsSiteMask, words[i], flag(results[i])};
    ws_note_site_kind(WS_SITES_CULL_KEEP, s_keep_n > 0);
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* words, int n)
{
    s_angle_n = addresses && words ? clamp_count(n, kWsSiteCapacity) : 0;
    for (int i = 0; i < s_angle_n; ++i)
        s_angle[i] = {addresses[i] & kWsSiteMask, words[i]};
    ws_note_site_kind(WS_SITES_ANGLE, s_angle_n > 0);
    // The counters describe calls made under the previous list, so they restart with the new one.
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* words, int n)
{
    s_signed_x_n = addresses && words ? clamp_count(n, kWsSiteCapacity) : 0;
    for (int i = 0; i < s_signed_x_n; ++i)
        s_signed_x[i] = {addresses[i] & kWsSiteMask, words[i]};
    ws_note_site_kind(WS_SITES_SIGNED_X, s_signed_x_n > 0);
}

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int n)
{
    s_backdrop_n = addresses == nullptr || n <= 0 ? 0 : std::min(n, kWsBackdropSiteCapacity);
    for (int i = 0; i < s_backdrop_n; ++i)
        s_backdrop[i] = addresses[i] & kWsSiteMask;
    ws_note_site_kind(WS_SITES_BACKDROP, s_backdrop_n > 0);
}

int psx_ws_is_cull_bias_site(uint32_t pc) { return on_list(s_bias, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return on_list(s_slti, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return on_list(s_slti_lower, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return on_list(s_negsub, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return on_list(s_vxrange, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return on_list(s_depth, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return on_list(s_range, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return on_list(s_plane_nx, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return on_list(s_xclip_load, pc); }

// The instruction word must match as well as the address. Guest memory can hold different code at
// the same address at different times, and the word keeps other code from being taken for the
// site.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn)
{
    const uint32_t a = pc & kWsSiteMask;
    for (int i = 0; i < s_signed_x_n; ++i)
        if (s_signed_x[i].address == a && s_signed_x[i].expected == insn)
            return 1;
    return 0;
}

int psx_ws_is_backdrop_site(uint32_t pc)
{
    if (s_backdrop_n == 0)
        return 0;
    const uint32_t a = pc & kWsSiteMask;
    return std::find(s_backdrop, s_backdrop + s_backdrop_n, a) != s_backdrop + s_backdrop_n ? 1 : 0;
}

// The first match wins when an address and word pair is listed twice. The pointer leads into the
// static table, whose entries the next gpu_ws_set_cull_keep_sites call overwrites, so it should
// not be kept across that call.
const WsCullKeepSite* ws_find_cull_keep_site(uint32_t pc, uint32_t insn)
{
    const uint32_t a = pc & kWsSiteMask;
    for (int i = 0; i < s_keep_n; ++i)
        if (s_keep[i].address == a && s_keep[i].expected == insn)
            return &s_keep[i];
    return nullptr;
}

const WsAngleSite* ws_find_angle_site(uint32_t pc, uint32_t insn)
{
    const uint32_t a = pc & kWsSiteMask;
    for (int i = 0; i < s_angle_n; ++i)
        if (s_angle[i].address == a && s_angle[i].expected == insn)
            return &s_angle[i];
    return nullptr;
}

// Reports the configured switch alone; it does not consider the mode, the ratio or the current
// scene.
int psx_ws_auto_cull_on() { return ws_auto_cull_on_cfg; }

int psx_ws_is_cull_w_imm(int32_t value)
{
    return std::find(ws_cull_w_imms, ws_cull_w_imms + ws_cull_w_n, value) != ws_cull_w_imms + ws_cull_w_n ? 1 : 0;
}

// Requires one compare with a width and another with a height, in either order, since a width
// alone could be an ordinary range check. A value on both lists counts as a width, so a single
// instruction cannot satisfy both. An empty window gives 0.
int psx_ws_func_has_screen_cull(const uint32_t* words, int n)
{
    bool width = false, height = false;
    for (int i = 0; i < n; ++i) {
        if (!is_slti_kind(words[i]))
            continue;
        if (imm_in(words[i], ws_cull_w_imms, ws_cull_w_n))
            width = true;
        else if (imm_in(words[i], ws_cull_h_imms, ws_cull_h_n))
            height = true;
        if (width && height)
            return 1;
    }
    return 0;
}

// Recognises the left-edge half of a screen test, where a negative right edge means the object is
// off screen. Two shapes are accepted: a width compare directly after the branch, or an ADDU
// before it paired with a later SUBU and width compare.
int psx_ws_cull_bltz_at(const uint32_t* words, int n, int i)
{
    if (i < 0 || i >= n)
        return 0;
    const uint32_t b = words[i];
    // REGIMM holds several branches told apart by the rt field; zero there is BLTZ.
    if ((b >> 26) != kOpRegimm || field_rt(b) != 0)
        return 0;
    // The word after a MIPS branch is its delay slot, which executes whether or not the branch is
    // taken, so compilers can place the right-edge compare there.
    if (i + 1 < n && is_width_slti(words[i + 1]))
        return 1;
    // The ADDU must produce the register the branch tests. The check for i == 0 comes first
    // because it guards the read of words[i - 1].
    if (i == 0 || !is_special(words[i - 1], kFnAddu) || field_rd(words[i - 1]) != field_rs(b))
        return 0;
    const uint32_t addu = words[i - 1];
    // Looks for the same two operands, in the same order, being subtracted: x + w < 0 before the
    // branch, then x - w against the width. With the branch at 10, the ADDU is at 9, the SUBU may
    // be at 11 to 14, and for a SUBU at 12 the compare may be at 13 or 14. A SUBU without a
    // compare in reach does not end the search. Each index is checked against n, so a pattern cut
    // off by the window's end gives 0.
    for (int p = i + 1; p <= i + kSubuLookahead && p < n; ++p) {
        const uint32_t w = words[p];
        if (!is_special(w, kFnSubu) || field_rs(w) != field_rs(addu) || field_rt(w) != field_rt(addu))
            continue;
        for (int k = 1; k <= kSltiAfterSubu; ++k)
            if (p + k < n && is_width_slti(words[p + k]))
                return 1;
    }
    return 0;
}
