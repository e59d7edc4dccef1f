// Debug commands that show the GPU's state and the precision features that feed it: the display,
// CRT timing, packet counters, drawing environment, split-screen verdict and widescreen debug record
// in one reply; the counters of geometry correction and PGXP; and the PGXP switches.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "runtime/diag/debug_server_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gte/gte_geometry.h"
#include "runtime/gte/pgxp.h"
#include "runtime/widescreen/ws_debug.h"
#include "runtime/widescreen/ws_split.h"

namespace {

// Two of the three handlers only read: they ask the GPU, GTE and PGXP code for counters and
// settings and write the answers into one DbgReply. The third, handle_pgxp, first applies the
// switches found in the request and then reads them back, so its reply shows the state after the
// change. Nothing is kept here between commands. The table at the end ties command names to
// handlers, which take the request id for the reply and the request text for its fields.
inline constexpr int kAbsent = -1;
inline constexpr int kDepth24 = 24;
inline constexpr int kDepth15 = 15;

void handle_gpu_state(int id, const char*)
{
    // The values are gathered before the reply is begun, and the locals start at zero, so a field
    // that a getter leaves unwritten shows as 0 instead of an indeterminate value.
    GPUDisplayInfo d{};
    gpu_get_display_info(&d);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    // One array carries two things: words 0 to 3 are printed as draw_area, words 4 and 5 as
    // draw_offset.
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    WsDebugInfo ws{};
    gpu_ws_get_debug(&ws);

    DbgReply r(id);
    r.num("display_x", d.start_x)
        .num("display_y", d.start_y)
        .num("width", d.width)
        .num("height", d.height)
        .num("depth", d.depth24 ? kDepth24 : kDepth15)
        .num("depth24", d.depth24)
        .num("disabled", d.disabled);
    r.begin_list("h_display").item_num(x1).item_num(x2).end();
    r.begin_list("v_display").item_num(y1).item_num(y2).end();
    r.num("hres1", hres1)
        .num("hres2", hres2)
        .hex("gpustat", gpu_read_gpustat())
        .unum("gp0_writes", gpu_get_gp0_count())
        .unum("gp0_nop", nop)
        .unum("gp0_fill", fill)
        .unum("gp0_draw", draw)
        .unum("gp0_env", env)
        .unum("gp0_copy", copy);
    r.begin_list("draw_area").item_num(area[0]).item_num(area[1]).item_num(area[2]).item_num(area[3]).end();
    r.begin_list("draw_offset").item_num(area[4]).item_num(area[5]).end();
    r.begin_object("vertical_split").num("active", split).num("left_age", left_age).num("right_age", right_age).end();
    // This object stays open across the statements that follow, so squash, auto_ui, aspect_cone
    // and terrain_angle nest inside it. Each nested part has to close exactly what it opened, or
    // the later fields land at the wrong level.
    r.begin_object("ws")
        .num("configured", ws.configured)
        .num("active", ws.active)
        .num("game_mode", ws.game_mode)
        .num("present_native_43", ws.present_native_43)
        .num("x_margin", ws.x_margin)
        .num("activation_margin", ws.activation_margin);
    r.begin_list("squash").item_num(ws.squash_num).item_num(ws.squash_den).end();
    r.num("mode", ws.mode)
        .num("nw_extra", ws.nw_extra)
        .unum("cur_frame", ws.cur_frame)
        .unum("last_tag_frame", ws.last_tag_frame)
        .unum("last_3d_frame", ws.last_3d_frame)
        .unum("gte_verts", ws.prev_gte_verts)
        .unum("last_world3d_frame", ws.sust_world3d_frame)
        .unum("ovh_prims", ws.prev_ovh_count)
        .unum("last_ovh_frame", ws.sust_ovh_frame);
    r.begin_object("auto_ui")
        .num("configured", ws.auto_ui_configured)
        .num("dense", ws.auto_ui_dense)
        .num("ot_rank", ws.ot_rank)
        .unum("candidates", ws.auto_ui_candidates)
        .unum("transforms", ws.auto_ui_transforms)
        .end();
    r.begin_object("aspect_cone")
        .unum("calls", ws.cone_calls)
        .unum("identity_43", ws.cone_identity_43)
        .unum("vanilla_keep", ws.cone_vanilla_keep)
        .unum("visible_keep", ws.cone_visible_keep)
        .unum("guard_keep", ws.cone_guard_keep)
        .unum("hysteresis_keep", ws.cone_hysteresis_keep)
        .unum("outside_reject", ws.cone_outside_reject)
        .unum("queue_reject", ws.cone_queue_reject)
        .begin_list("queue_highwater");
    for (uint32_t v : ws.cone_queue_highwater)
        r.item_num(v);
    // The first end closes the queue_highwater list, the second the aspect_cone object.
    r.end().end();
    r.begin_object("terrain_angle")
        .unum("calls", ws.angle_calls)
        .unum("identity_43", ws.angle_identity_43)
        .unum("max_vanilla", ws.angle_max_vanilla)
        .unum("max_widened", ws.angle_max_widened)
        .end();
}

void handle_geom_correction(int id, const char*)
{
    uint32_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &miss_unrec, &miss_ambig);
    uint64_t stats[kPgxpStatCount] = {};
    pgxp_get_stats(stats);
    // The names are matched to the counters by position alone, so their order must follow the
    // indexes that pgxp_get_stats fills. If kPgxpStatCount grew past the names given here, the
    // extra entries would be null pointers.
    static const char* const kStatNames[kPgxpStatCount] = {
        "lookups",          "dataflow_hit", "fallback_hit", "native",   "value_mismatch",
        "trunc_reject",     "tolerance_reject", "w_valid",  "produced", "swc2_stores",
    };
    DbgReply r(id);
    // The lookups written here come from the geometry correction; the pgxp object further down has
    // a lookups field of its own, taken from stats[0].
    r.num("geometry_correction", gte_geometry_correction_enabled())
        .unum("geometry_vertex_hits", hits)
        .unum("perspective_triangles", gpu_texture_correction_hits())
        .unum("lookups", lookups)
        .unum("miss_unrecorded", miss_unrec)
        .unum("miss_ambiguous", miss_ambig)
        .begin_object("pgxp")
        .num("enabled", pgxp_enabled())
        .num("cpu_mode", pgxp_cpu_mode())
        .fmt_bare("tolerance", "%.3f", double(pgxp_tolerance()));
    for (int i = 0; i < kPgxpStatCount; ++i)
        r.unum(kStatNames[i], stats[i]);
    r.end();
}

// The "tolerance" value: after the quoted key, spaces, quotes and colons are skipped; a number that
// begins with a digit, a minus sign or a point is read, anything else leaves the tolerance alone.
bool tolerance_field(const char* request, float* out)
{
    const char* p = std::strstr(request, "\"tolerance\"");
    if (p == nullptr)
        return false;
    p += std::strlen("\"tolerance\"");
    // Skipping quotes as well as the colon lets the number be given bare or as text: both
    // "tolerance": 0.25 and "tolerance": "0.25" leave p at the 0.
    while (*p == ' ' || *p == '"' || *p == ':')
        ++p;
    // The cast matters because isdigit is undefined for negative char values. The end of the text
    // fails this test too, as do a leading plus sign and words such as nan.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.'))
        return false;
    *out = std::strtof(p, nullptr);
    return true;
}

void handle_pgxp(int id, const char* request)
{
    const int geometry = json_get_int(request, "geometry", kAbsent);
    const int texture = json_get_int(request, "texture", kAbsent);
    // A missing field reads as kAbsent, and other negative numbers count as missing too, so 0
    // switches off and a positive number switches on. With geometry 1 and no texture field,
    // geometry goes on and the texture switch is set to the value it already has.
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0 ? 1 : 0);
        // The texture switch is set again so that the PGXP switch that goes with it follows.
        gpu_texture_correction_set(texture >= 0 ? (texture != 0 ? 1 : 0) : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0 ? 1 : 0);
    }
    const int cpu_mode = json_get_int(request, "cpu_mode", kAbsent);
    if (cpu_mode >= 0)
        pgxp_set_cpu_mode(cpu_mode != 0 ? 1 : 0);
    float tolerance = 0;
    if (tolerance_field(request, &tolerance))
        pgxp_set_tolerance(tolerance);
    // The values come from the getters and not from the request, so a request without fields
    // changes nothing and serves as a query.
    DbgReply(id)
        .num("enabled", pgxp_enabled())
        .num("cpu_mode", pgxp_cpu_mode())
        .fmt_bare("tolerance", "%.3f", double(pgxp_tolerance()))
        .unum("suppress", pgxp_test_suppress_depth())
        .num("active", pgxp_test_active());
}

}  // namespace

// The table carries no count; the null pair marks its end, so new commands belong above it.
const DbgCommand kDbgGpuStateCommands[] = {
    {"gpu_state", handle_gpu_state},
    {"geom_correction", handle_geom_correction},
    {"pgxp", handle_pgxp},
    {nullptr, nullptr},
};
