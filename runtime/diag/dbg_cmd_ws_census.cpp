// Debug commands that tune and observe the widescreen engine and the GTE's widescreen projection
// while the game runs: the census switch and its CSV dump, the horizontal squash ratio, the HUD tag
// rectangles of native-wide mode, the forced x margin, one aspect-cone site's counters and the
// backdrop ring. All widescreen logic stays with the engine.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/diag/debug_server_internal.h"
#include "runtime/core/diag_folder.h"
#include "runtime/gte/gte_widescreen.h"
#include "runtime/widescreen/ws_backdrop.h"
#include "runtime/widescreen/ws_census.h"
#include "runtime/widescreen/ws_config.h"
#include "runtime/widescreen/ws_debug.h"
#include "runtime/widescreen/ws_view_cone.h"

namespace {

inline constexpr size_t kActionText = 16;
inline constexpr size_t kOutText = 256;
// The marker cannot be -1, because -1 is the value that clears the forced margin.
inline constexpr int kMarginAbsent = -2;
inline constexpr size_t kBackdropBytes = 64 * 1024;
inline constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// Does one of two jobs. An action of "on" or "off" flips the census and returns at once, ignoring
// any range. Otherwise, whatever the action text, it dumps the records from "start" to "end" to a
// CSV file.
void handle_ws_census(int id, const char* request)
{
    char action[kActionText] = "";
    json_get_str(request, "action", action, sizeof action);
    if (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0) {
        // The second letter is enough to tell the two words apart, since the comparison above let
        // only "on" and "off" through.
        const int on = action[1] == 'n' ? 1 : 0;
        gpu_ws_census_set(on);
        DbgReply(id).num("on", on).unum("seq", gpu_ws_census_seq());
        return;
    }
    const int start = json_get_int(request, "start", -1);
    const int end = json_get_int(request, "end", -1);
    // Both bounds are required. The -1 default makes a missing one fail the same test as a
    // negative one.
    if (start < 0 || end < 0)
        return dbg_reply_error(id, "missing start/end (or action on|off)");
    char out[kOutText] = "psx_census.csv";
    json_get_str(request, "out", out, sizeof out);
    // The dump writes a plain name inside the diagnostics folder, like every other output file.
    char checked[kOutText * 4];
    // Used for its verdict only: the full path in "checked" is not passed on. The helper is given
    // the request id, and on refusal the handler returns without a further reply.
    if (!dbg_output_path(id, out, checked, sizeof checked))
        return;
    // Has to come before the dump, which receives just the plain file name and relies on the
    // folder set here.
    gpu_ws_census_set_folder(diag_folder());
    const int rows = gpu_ws_census_dump(uint32_t(start), uint32_t(end), out);
    if (rows < 0)
        return dbg_reply_error(id, "census dump: cannot open file");
    DbgReply(id).num("rows", rows).str("path", out).unum("seq", gpu_ws_census_seq());
}

// Needs both parts of the ratio. A request with num 16 and no den leaves den at -1, gets the
// error, and the present ratio stays in force.
void handle_ws_aspect(int id, const char* request)
{
    const int num = json_get_int(request, "num", -1);
    const int den = json_get_int(request, "den", -1);
    if (num <= 0 || den <= 0)
        return dbg_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    DbgReply(id).num("num", num).num("den", den);
}

void handle_ws_hud_mode(int id, const char* request)
{
    const int value = json_get_int(request, "tag_rects", -1);
    if (value < 0)
        return dbg_reply_error(id, "missing tag_rects (0|1)");
    // Any positive number is folded to 1, so 5 is stored and reported as 1.
    gpu_ws_set_nw_hud_tag_rects(value != 0 ? 1 : 0);
    DbgReply(id).num("tag_rects", value != 0 ? 1 : 0);
}

void handle_ws_margin(int id, const char* request)
{
    const int value = json_get_int(request, "value", kMarginAbsent);
    // Catches both the absent marker and any other value under -1, leaving -1 (clear) and 0
    // upwards (force). Forcing 0 is therefore different from clearing.
    if (value < -1)
        return dbg_reply_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    // Read after the override is set. "override" in the reply echoes the request, while the other
    // margins come from the engine.
    WsDebugInfo info{};
    gpu_ws_get_debug(&info);
    DbgReply(id)
        .num("override", value)
        .num("x_margin", info.x_margin)
        .num("activation_margin", info.activation_margin)
        .num("active", info.active);
}

// Looks a site up by its physical address, so the client may send 0x80020000 or 0x00020000 for the
// same one. A site the engine does not know is an error, not a row of zeros.
void handle_ws_aspect_cone_site(int id, const char* request)
{
    uint32_t address = 0;
    if (!json_get_hex(request, "address", &address))
        return dbg_reply_error(id, "missing address");
    WsConeSiteDebug d{};
    if (!gpu_ws_get_aspect_cone_site_debug(address & kPhysMask, &d))
        return dbg_reply_error(id, "aspect-cone site not configured");
    DbgReply(id)
        .hex("address", d.address)
        .unum("calls", d.calls)
        .unum("identity_43", d.identity_43)
        .unum("vanilla_keep", d.vanilla_keep)
        .unum("visible_keep", d.visible_keep)
        .unum("guard_keep", d.guard_keep)
        .unum("hysteresis_keep", d.hysteresis_keep)
        .unum("outside_reject", d.outside_reject)
        .unum("queue_reject", d.queue_reject);
}

void handle_ws_backdrop_ring(int id, const char*)
{
    // Allocated on the heap, which keeps 64 KiB off the stack of the thread serving the command.
    std::vector<char> buf(kBackdropBytes, '\0');
    const int n = psx_ws_backdrop_ring_json(buf.data(), buf.size());
    // The text from the engine is already JSON and goes in as members of the reply. A result of
    // zero or less becomes an empty string, leaving no ring members.
    DbgReply(id).members(std::string(buf.data(), size_t(n > 0 ? n : 0)).c_str());
}

}  // namespace

// Commands by name, closed by a null pair that has to stay last.
const DbgCommand kDbgCensusCommands[] = {
    {"ws_aspect_cone_site", handle_ws_aspect_cone_site},
    {"ws_margin", handle_ws_margin},
    {"ws_hud_mode", handle_ws_hud_mode},
    {"ws_aspect", handle_ws_aspect},
    {"ws_backdrop_ring", handle_ws_backdrop_ring},
    {"ws_census", handle_ws_census},
    {nullptr, nullptr},
};
