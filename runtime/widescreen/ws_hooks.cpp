/*
 * Replaces the guest's screen-bound comparisons, angles and backdrop coordinates with versions
 * widened by the current margin M. Most hooks fetch M afresh on each call and fall back to the
 * guest's own arithmetic when it is zero or negative. The site hooks first check that the address
 * and instruction are configured, and the backdrop hooks depend on the mode and the 4:3 gate
 * instead.
 */
#include "runtime/widescreen/ws_hooks.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_gate.h"
#include "runtime/widescreen/ws_internal.h"
#include "runtime/widescreen/ws_view_cone.h"
#include "runtime/widescreen/ws_viewport.h"

int32_t g_ws_bd_margin = 0;
int32_t g_ws_bd_from_interp = 0;

namespace {

inline constexpr int32_t kUnboundedX = 0x7FFFFFFF;
inline constexpr int32_t kBackdropRightEdge = 0x7FFF;
inline constexpr int kBackdropKindLeft = 1, kBackdropKindRight = 2;

int32_t imm_of(uint32_t insn) { return int32_t(int16_t(insn & 0xFFFF)); }

int64_t round_div(int64_t num, int64_t den) { return ws_div_round(num, den); }

// Counts calls without a margin as identities; the maxima cover widened calls only and compare the
// angles as unsigned.
int32_t widen_counted(int32_t a, int32_t M)
{
    if (M <= 0) {
        ++ws_angle_43_identity;
        return a;
    }
    const int32_t w = psx_ws_widen_angle_q12(a, M);
    ws_angle_max_vanilla = std::max(ws_angle_max_vanilla, uint32_t(a));
    ws_angle_max_widened = std::max(ws_angle_max_widened, uint32_t(w));
    return w;
}

}  // namespace

int psx_ws_activation_margin()
{
    const int M = psx_ws_x_margin();
    return M > 0 ? M + ws_activation_guard_pixels : 0;
}

int32_t psx_ws_cull_slti(int32_t v, int32_t imm)
{
    const int64_t M = std::max(psx_ws_x_margin(), 0);
    // The sum is made in 64 bits so that a large immediate cannot overflow. With M = 53 and a
    // bound of 320, v = 372 passes and 373 fails.
    return int64_t(v) < int64_t(imm) + M ? 1 : 0;
}

int32_t psx_ws_cull_slti_lower(int32_t v, uint32_t insn)
{
    const int64_t M = std::max(psx_ws_x_margin(), 0);
    return int64_t(v) < int64_t(imm_of(insn)) - M ? 1 : 0;
}

int32_t psx_ws_cull_bltz(int32_t v) { return int64_t(v) < -int64_t(std::max(psx_ws_x_margin(), 0)) ? 1 : 0; }

int32_t psx_ws_cull_sltiu(int32_t v, int32_t imm)
{
    const int32_t s = int16_t(v & 0xFFFF);
    const int32_t M = psx_ws_x_margin();
    if (M <= 0)
        return uint32_t(s) < uint32_t(imm) ? 1 : 0;
    // One unsigned compare tests both ends of the range -M to imm + M. With imm = 320 and M = 53,
    // s = -53 gives 0 < 426 and passes, while s = 373 gives 426 and fails.
    return uint32_t(s + M) < uint32_t(imm + 2 * M) ? 1 : 0;
}

int32_t psx_ws_cull_vxrange(int32_t v, uint32_t insn)
{
    const int32_t imm = imm_of(insn);
    const int32_t M = psx_ws_x_margin();
    if (M <= 0)
        return (uint32_t(v) & 0xFFFF) < uint32_t(imm) ? 1 : 0;
    // The mask comes after the addition so that a negative 16-bit x wraps into range: 0xFFCB (-53)
    // plus 53 becomes 0, not 0x10000.
    return ((uint32_t(v) + uint32_t(M)) & 0xFFFF) < uint32_t(imm + 2 * M) ? 1 : 0;
}

int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t forced)
{
    return psx_ws_x_margin() > 0 ? (forced != 0 ? 1 : 0) : vanilla;
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, int32_t vanilla, int32_t* out)
{
    const WsCullKeepSite* s = ws_find_cull_keep_site(pc, insn);
    if (!s)
        return 0;
    // The return value only says that the site is configured; without a margin the caller still
    // gets the guest's own result.
    if (out)
        *out = psx_ws_x_margin() < 1 ? vanilla : s->result;
    return 1;
}

int32_t psx_ws_xclip_bound(int32_t v) { return psx_ws_x_margin() > 0 ? kUnboundedX : v; }

int32_t psx_ws_player_x_bound(int32_t v)
{
    const int64_t M = psx_ws_x_margin();
    if (M <= 0)
        return v;
    // Scales the bound by the widened screen over 320, truncating toward zero: v = 160 with M = 53
    // gives 426 * 160 / 320 = 213.
    return int32_t((2 * M + kWsScreenW) * int64_t(v) / kWsScreenW);
}

int32_t psx_ws_depth_bound(int32_t v)
{
    if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0)
        return v;
    // Scales by the configured ratio over 4:3, so at 16:9 a depth of 300 becomes 400.
    return int32_t(round_div(int64_t(v) * 3 * ws_cfg_num, 4 * int64_t(ws_cfg_den)));
}

int32_t psx_ws_plane_nx(int32_t v)
{
    if (psx_ws_x_margin() <= 0 || 3 * ws_cfg_num <= 0)
        return v;
    // The inverse scale of the depth bound: at 16:9, 4096 becomes 3072. The guard above keeps the
    // divisor positive, as the rounding division requires.
    return int32_t(round_div(int64_t(v) * 4 * ws_cfg_den, 3 * int64_t(ws_cfg_num)));
}

int32_t psx_ws_angle_widen(int32_t a)
{
    ++ws_angle_calls;
    return widen_counted(a, psx_ws_x_margin());
}

int psx_ws_angle_site(uint32_t pc, uint32_t insn, int32_t* out)
{
    if (!ws_find_angle_site(pc, insn))
        return 0;
    // A query without an output pointer returns before the counters, so it does not distort them.
    if (!out)
        return 1;
    ++ws_angle_calls;
    *out = widen_counted(imm_of(insn), psx_ws_x_margin());
    return 1;
}

int psx_ws_backdrop_preload()
{
    return ws_auto_backdrop_on_cfg && ws_mode == 2 && !gpu_ws_present_native_43() ? 1 : 0;
}

int32_t psx_ws_backdrop_value(int32_t v, int32_t right, int32_t width)
{
    if (!psx_ws_backdrop_preload())
        return v;
    const bool from_interp = g_ws_bd_from_interp != 0;
    // The flag describes a single call, so it is cleared once read.
    g_ws_bd_from_interp = 0;
    const int32_t d = g_ws_bd_margin;
    int32_t result = v;
    if (d < 0)
        result = right ? kBackdropRightEdge : 0;
    else if (d > 0)
        result = right ? v + d : v - d;
    // Calls the interpreter did not announce are noted in the ring here.
    if (!from_interp)
        psx_ws_backdrop_ring_note(0, right ? kBackdropKindRight : kBackdropKindLeft, std::abs(width), v, result, 0,
                                  0, 0, 0, 0);
    return result;
}

int32_t psx_ws_backdrop_x(int32_t x)
{
    const int32_t sx = int16_t(x);
    const int32_t b = ws_viewport_base(), W = ws_disp_w();
    // Mode 2 stretches about the display centre; the other case squeezes about the same point,
    // unless the ratio is 1 or the gate wants 4:3.
    if (ws_mode == 2 && !gpu_ws_present_native_43())
        return ws_stretch_about(sx, b + W / 2, W, ws_nw_offset());
    if (ws_xnum == ws_xden || gpu_ws_present_native_43())
        return sx;
    return ws_squeeze_about(sx, b + W / 2);
}
