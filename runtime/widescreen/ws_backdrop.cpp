/*
 * Classifies the packet in the GPU's command buffer through a fixed order of tests: the debug
 * selection, the textured-edge switch, the frame's phase flag, the phase switch and last the tag
 * of the packet's source. The first test that applies settles the answer, so their order matters.
 * Each call with a known source also widens the frame's source range. Debug matches gather in
 * private counters until the frame snapshot publishes them.
 */
#include "runtime/widescreen/ws_backdrop.h"

#include <algorithm>

#include "runtime/gpu/gpu_internal.h"
#include "runtime/widescreen/ws_internal.h"

int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;

int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
uint16_t g_dbg_clut = 0;
uint32_t g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_bdg_src_lo = 0xFFFFFFFFu, g_bdg_src_hi = 0, bdg_src_frame = 0;  // empty until the first packet
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

namespace {

inline constexpr uint32_t kPageMask = 0x1FF;

enum : int32_t {
    kDbgSourceRange = 1,
    kDbgClut = 2,
    kDbgPage = 3,
    kDbgTagged = 4,
    kDbgUntaggedTextured = 5,
    kDbgTextured = 6,
    kDbgEvery = 7,
    kDbgUntextured = 8,
};

uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0;

bool textured_polygon(uint32_t op) { return op >= 0x20 && op <= 0x3F && (op & kTexturedBit); }
// Opcodes 0x64 to 0x67 are the textured rectangles of variable size; the fixed-size ones do not
// count as textured here.
bool textured_packet(uint32_t op) { return textured_polygon(op) || (op >= 0x64 && op <= 0x67); }

void widen_source_range(uint32_t s)
{
    const uint32_t f = ws_frame();
    // A new frame, or the empty range with lo above hi, starts again from this single address.
    if (bdg_src_frame != f || g_bdg_src_lo > g_bdg_src_hi) {
        bdg_src_frame = f;
        g_bdg_src_lo = g_bdg_src_hi = s;
        return;
    }
    g_bdg_src_lo = std::min(g_bdg_src_lo, s);
    g_bdg_src_hi = std::max(g_bdg_src_hi, s);
}

int debug_selection(uint32_t op, uint32_t source, bool tagged)
{
    const uint32_t* cmd = g_gpu.gp0_cmd_buf;
    const bool textured = textured_packet(op);
    const bool engine_off = ws_mode == 0 || source == kWsUnknownSource;
    switch (g_dbg_mode) {
    case kDbgSourceRange: {
        const uint32_t s = source & kWsSiteMask;
        // Both ends are inclusive, but lo must be below hi, so a range of one address selects
        // nothing.
        return g_dbg_lo < g_dbg_hi && s >= g_dbg_lo && s <= g_dbg_hi;
    }
    case kDbgClut: return textured && (cmd[2] >> 16) == g_dbg_clut;
    case kDbgPage: return textured && ((cmd[4] >> 16) & kPageMask) == (g_dbg_clut & kPageMask);
    case kDbgTagged: return !engine_off && tagged;
    case kDbgUntaggedTextured: return textured && (engine_off || !tagged);
    case kDbgTextured: return textured;
    case kDbgEvery: return 1;
    case kDbgUntextured: return !textured;
    default: return 0;
    }
}

}  // namespace

int psx_ws_prim_in_backdrop()
{
    const uint32_t source = ws_packet_source();
    if (source != kWsUnknownSource)
        widen_source_range(source);
    const uint32_t op = g_gpu.gp0_cmd_buf[0] >> 24;
    const bool tagged = ws_tag_lookup(source, nullptr) != 0;
    // A debug mode overrides every rule below, so the answer is then only 0 or 1.
    if (g_dbg_mode != 0) {
        const int hit = debug_selection(op, source, tagged) ? 1 : 0;
        if (hit) {
            ++s_dbg_match_n;
            if (tagged)
                ++s_dbg_match_tagged;
        }
        return hit;
    }
    if (ws_nw_textured_edges && textured_polygon(op))
        return 2;
    const uint32_t f = ws_frame();
    // The over flag holds for one frame: the first packet to get here in a new frame clears it.
    // Once it is set, later packets of that frame that get this far are not backdrop.
    if (s_bg_phase_frame != int32_t(f)) {
        s_bg_phase_frame = int32_t(f);
        s_bg_phase_over = 0;
    }
    if (s_bg_phase_over)
        return 0;
    // Until the phase is over, packets count as backdrop whether tagged or not.
    if (ws_nw_phase_backdrop)
        return 1;
    if (ws_mode == 0 || source == kWsUnknownSource)
        return 0;
    return tagged ? 1 : 0;
}

void psx_ws_dbg_gate_frame_snapshot()
{
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = s_dbg_match_tagged = 0;
}
