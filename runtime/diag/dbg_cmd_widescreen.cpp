// Debug commands that read and set the widescreen tuning switches while the game runs: the OpenGL
// renderer's fast native-wide path, frame interpolation and ablation mode, the second background
// streamer's fresh-column fix, the projection's dome expansion and far-depth threshold, the backdrop
// stretch with its debug selection, phase gate and margin, and native widescreen. None fails: an
// absent or out-of-range field leaves its switch as it is.
#include "runtime/diag/debug_host_view.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_bg2d.h"
#include "runtime/widescreen/ws_debug.h"
#include "runtime/widescreen/ws_hooks.h"

namespace {

// Default for fields whose valid values start at 0. The handlers test for >= 0, so a negative
// number sent by a client counts as absent too.
inline constexpr int kAbsent = -1;
// The two switches that accept negative values use this value as "absent".
inline constexpr int kAbsentSigned = -123456789;
// The highest ablation mode accepted, not the number of modes: 0 to 3 pass, and 4 or more falls
// back to 0.
inline constexpr int kAblateModes = 3;
inline constexpr int kDomeNumDefault = 16;
inline constexpr int kDomeDenDefault = 9;
// Clears the top three address bits, so that 0x80012340 and 0x00012340 both become 0x00012340.
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// The host view can be null, and so can a function pointer inside it, so callers test both before
// a call. Without a host the commands still answer, with zeros for the host's values.
const DebugHostView* view() { return debug_server_host_view(); }

// Writes the switch first and then reads it back, so the reply tells what the renderer holds
// rather than what was asked. A request without "on" is a plain query.
void handle_gl_wide_fast(int id, const char* request)
{
    const int on = json_get_int(request, "on", kAbsent);
    const DebugHostView* v = view();
    if (on >= 0 && v != nullptr && v->gl_set_wide_fast != nullptr)
        v->gl_set_wide_fast(on);
    const int now = v != nullptr && v->gl_get_wide_fast != nullptr ? v->gl_get_wide_fast() : 0;
    DbgReply(id).num("on", now != 0 ? 1 : 0);
}

void handle_gl_interp(int id, const char*)
{
    // Zeroed up front, so a host without this hook yields a reply of zeros instead of
    // indeterminate values.
    DebugGlInterp d{};
    const DebugHostView* v = view();
    if (v != nullptr && v->gl_interp != nullptr)
        v->gl_interp(&d);
    DbgReply(id)
        .num("enabled", d.enabled)
        .num("suspended", d.suspended)
        .num("history", d.history)
        .fmt_bare("host_hz", "%.3f", d.host_hz)
        .fmt_bare("target_hz", "%.3f", d.target_hz)
        .unum("swaps", d.swaps);
}

// Sets the mode if one is given, then reuses the same variable for the value read back. A request
// for mode 7 is passed on as 0, and the reply shows whatever mode the renderer then reports.
void handle_gl_ws_ablate(int id, const char* request)
{
    int mode = json_get_int(request, "mode", kAbsent);
    const DebugHostView* v = view();
    if (mode >= 0 && v != nullptr && v->gl_set_ws_ablate != nullptr)
        v->gl_set_ws_ablate(mode > kAblateModes ? 0 : mode);
    mode = v != nullptr && v->gl_get_ws_ablate != nullptr ? v->gl_get_ws_ablate() : 0;
    DbgReply(id).num("mode", mode);
}

// Applies the switch before the optional check, so a request carrying both "on" and "validate" is
// checked under the new setting.
void handle_qzr6_freshfix(int id, const char* request)
{
    const int on = json_get_int(request, "on", kAbsent);
    if (on >= 0)
        gpu_ws_qzr6_set_freshfix(on);
    // These starting values are what the reply shows when no validation was asked for: a total of
    // 0 and a bad value of -1.
    int total = 0, bad = -1;
    if (json_get_int(request, "validate", 0) > 0)
        total = gpu_ws_qzr6_validate(&bad);
    DbgReply(id)
        .num("freshfix", gpu_ws_qzr6_freshfix_get())
        .num("last_refill_cols", gpu_ws_qzr6_refill_cols())
        .num("validate_total", total)
        .num("validate_bad", bad);
}

// Sets the projection on every request, because missing fields get working defaults instead of an
// absent marker: a bare request means on with 16 and 9. To switch it off, send "on" as 0. The
// reply echoes the request's values and reads nothing back from the projection.
void handle_ws_dome(int id, const char* request)
{
    const int on = json_get_int(request, "on", 1);
    const int num = json_get_int(request, "num", kDomeNumDefault);
    const int den = json_get_int(request, "den", kDomeDenDefault);
    gte_ws_set_dome_expand(on, num, den);
    DbgReply(id).num("on", on != 0 ? 1 : 0).num("num", num).num("den", den);
}

// Negative thresholds are legal here, so only the exact marker value means absent. The depth
// statistics are fetched after any change, and the threshold in the reply is read back.
void handle_ws_far_threshold(int id, const char* request)
{
    const int t = json_get_int(request, "t", kAbsentSigned);
    if (t != kAbsentSigned)
        gte_ws_set_far_threshold(t);
    int32_t lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    DbgReply(id)
        .num("threshold", gte_ws_get_far_threshold())
        .num("sz_min", lo)
        .num("sz_max", hi)
        .num("sz_n", n)
        .num("sz_far", far);
}

// Chooses which backdrop primitives the debug stretch picks, by mode, address range and clut.
// Fields are independent: sending only "lo" keeps the earlier "hi" and "clut".
void handle_ws_dbg_stretch(int id, const char* request)
{
    const int mode = json_get_int(request, "mode", kAbsent);
    // Any mode given, 0 included, also turns the stretch on and sets the phase mode to 1,
    // overwriting what ws_backdrop_stretch set before. A request without "mode" leaves all three
    // alone.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    const int pct = json_get_int(request, "pct", kAbsent);
    if (pct >= 0)
        g_ws_bd_stretch_pct = pct;
    uint32_t value = 0;
    if (json_get_hex(request, "lo", &value))
        g_dbg_lo = value & kPhysMask;
    if (json_get_hex(request, "hi", &value))
        g_dbg_hi = value & kPhysMask;
    // Only the low 16 bits are kept, so 0x17ABC is stored as 0x7ABC.
    if (json_get_hex(request, "clut", &value))
        g_dbg_clut = uint16_t(value);
    // Stays zeroed when the host has no gate hook, in which case "applied" reads 0.
    DebugGlGate gate{};
    if (view() != nullptr && view()->gl_gate != nullptr)
        view()->gl_gate(&gate);
    DbgReply(id)
        .num("mode", g_dbg_mode)
        .num("on", g_ws_bd_stretch_on)
        .num("pct", g_ws_bd_stretch_pct)
        .fmt("lo", "%08x", g_dbg_lo)
        .fmt("hi", "%08x", g_dbg_hi)
        .fmt("clut", "%04x", unsigned(g_dbg_clut))
        .unum("matched", g_dbg_match_n)
        .unum("matched_tagged", g_dbg_match_tagged)
        .unum("applied", gate.applied);
}

// Sets up to four tuning values, each on its own. Here "mode" is the phase mode, whereas in
// ws_dbg_stretch the same field name sets the debug selection. With no fields it only reports.
void handle_ws_backdrop_stretch(int id, const char* request)
{
    const int on = json_get_int(request, "on", kAbsent);
    const int pct = json_get_int(request, "pct", kAbsent);
    const int thresh = json_get_int(request, "thresh", kAbsent);
    const int mode = json_get_int(request, "mode", kAbsent);
    if (on >= 0)
        g_ws_bd_stretch_on = on;
    if (pct >= 0)
        g_ws_bd_stretch_pct = pct;
    if (thresh >= 0)
        g_ws_bd_phase_thresh = thresh;
    if (mode >= 0)
        g_ws_bd_phase_mode = mode;
    DebugGlGate gate{};
    if (view() != nullptr && view()->gl_gate != nullptr)
        view()->gl_gate(&gate);
    DbgReply r(id);
    // The settings come first at the top level. The gate counters and the two address ranges go
    // into the nested "dbg" object, which the final end() closes.
    r.num("on", g_ws_bd_stretch_on)
        .num("pct", g_ws_bd_stretch_pct)
        .num("thresh", g_ws_bd_phase_thresh)
        .num("mode", g_ws_bd_phase_mode)
        .begin_object("dbg")
        .unum("applied", gate.applied)
        .unum("prims", gate.prims)
        .num("wide_cur", gate.cur)
        .num("base", gate.base)
        .num("wide_w", gate.w)
        .num("off", gate.off)
        .fmt("bd_lo", "%08x", g_ws_backdrop_lo)
        .fmt("bd_hi", "%08x", g_ws_backdrop_hi)
        .fmt("src_lo", "%08x", g_bdg_src_lo)
        .fmt("src_hi", "%08x", g_bdg_src_hi)
        .end();
}

void handle_ws_backdrop_margin(int id, const char* request)
{
    const int m = json_get_int(request, "m", kAbsentSigned);
    if (m != kAbsentSigned)
        g_ws_bd_margin = m;
    // The sign of the margin picks the behaviour and its size matters only above zero: -1 gives
    // "whole-row", 0 gives "off" and 8 gives "widen-cols".
    const char* mode = g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin == 0 ? "off" : "widen-cols";
    DbgReply(id).num("margin", g_ws_bd_margin).str("mode", mode);
}

// Switches native widescreen through the host, then collects the engine's debug state, so that
// "mode" and "nw_extra" are read after the change.
void handle_ws_nw(int id, const char* request)
{
    const int on = json_get_int(request, "on", kAbsent);
    const DebugHostView* v = view();
    if (on >= 0 && v != nullptr && v->set_native_wide != nullptr)
        v->set_native_wide(on);
    WsDebugInfo info{};
    gpu_ws_get_debug(&info);
    const unsigned native = v != nullptr && v->get_native_wide != nullptr ? v->get_native_wide() : 0;
    DbgReply(id).unum("native_wide", native).num("mode", info.mode).num("nw_extra", info.nw_extra);
}

}  // namespace

// Maps command names to handlers. The null pair marks the end for whoever walks the table, so new
// entries go above it.
const DbgCommand kDbgWidescreenCommands[] = {
    {"ws_nw", handle_ws_nw},
    {"ws_backdrop_margin", handle_ws_backdrop_margin},
    {"ws_backdrop_stretch", handle_ws_backdrop_stretch},
    {"ws_dbg_stretch", handle_ws_dbg_stretch},
    {"ws_far_threshold", handle_ws_far_threshold},
    {"ws_dome", handle_ws_dome},
    {"qzr6_freshfix", handle_qzr6_freshfix},
    {"gl_ws_ablate", handle_gl_ws_ablate},
    {"gl_interp", handle_gl_interp},
    {"gl_wide_fast", handle_gl_wide_fast},
    {nullptr, nullptr},
};
