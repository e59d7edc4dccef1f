// Debug commands that drive the running game: the server's turbo flag, savestate requests (through
// netplay while a session runs), a scripted input route that replaces the pad frame by frame, and
// how finely the core services device events while it advances cycles. Savestates are only staged
// here; their owners carry them out at the next safe point.
#include <cstring>

#include "runtime/core/psx_clock.h"
#include "runtime/core/session_hooks.h"
#include "runtime/diag/dbg_input.h"
#include "runtime/diag/debug_server_internal.h"
#include "runtime/savestate/savestate.h"

namespace {

// Room for the operation word with its terminator; only save and load are accepted.
inline constexpr size_t kOpText = 16;
inline constexpr size_t kModeText = 32;
inline constexpr uint32_t kPadWordMax = 0xFFFF;
constexpr char kRefused[] =
    "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)";

void handle_turbo(int id, const char* request)
{
    // -1 stands for a missing field, so any negative "enabled" also falls through to the
    // alternative key "on". Any positive value is stored as 1.
    int value = json_get_int(request, "enabled", -1);
    if (value < 0)
        value = json_get_int(request, "on", -1);
    if (value < 0)
        return dbg_reply_error(id, "missing enabled");
    g_dbg_input.turbo = value != 0 ? 1 : 0;
    DbgReply(id).num("enabled", g_dbg_input.turbo);
}

void handle_savestate(int id, const char* request)
{
    const int slot = json_get_int(request, "slot", -1);
    if (slot < 0)
        return dbg_reply_error(id, "missing slot");
    char op[kOpText];
    if (json_get_str(request, "op", op, sizeof op) == nullptr)
        return dbg_reply_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0)
        return dbg_reply_error(id, "op must be save|load");
    int staged = 0;
    // During a netplay session only the host may ask, and the request goes through the session
    // rather than straight to the savestate code.
    if (psx_netplay_active()) {
        if (!psx_session_is_host())
            return dbg_reply_error(id, "savestate refused (netplay guest; host-only)");
        staged = save ? psx_session_request_save(slot) : psx_session_request_load(slot);
    } else {
        staged = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    // Both request paths report refusal as 0, so one check covers them. A success reply means the
    // request is staged, not that the state has been saved or loaded.
    if (staged == 0)
        return dbg_reply_error(id, kRefused);
    DbgReply(id).str("op", op).num("slot", slot);
}

// The replies of the route commands end with an empty line after the object.
void finish_line(DbgReply& r)
{
    r.finish();
    debug_server_send_line("");
}

void handle_input_route_append(int id, const char* request)
{
    DbgInputOverride& in = g_dbg_input;
    // Steps can't be added while the route plays, so the step list stays fixed for the playback.
    if (in.route_active)
        return dbg_reply_error(id, "input route is active");
    const int frames = json_get_int(request, "frames", -1);
    if (frames <= 0)
        return dbg_reply_error(id, "frames must be positive");
    const int buttons = json_get_int(request, "buttons", -1);
    // The cast folds three checks into one: a missing field gives -1, which becomes 0xFFFFFFFF and
    // exceeds 0xFFFF just as other negative or oversized values do.
    if (uint32_t(buttons) > kPadWordMax)
        return dbg_reply_error(id, "buttons must be a 16-bit pad word");
    if (in.route_steps >= kDbgRouteStepsMax)
        return dbg_reply_error(id, "input route is full");
    in.route[in.route_steps++] = {frames, buttons};
    DbgReply r(id);
    r.unum("steps", uint32_t(in.route_steps));
    finish_line(r);
}

void handle_input_route_start(int id, const char*)
{
    DbgInputOverride& in = g_dbg_input;
    if (in.route_steps == 0)
        return dbg_reply_error(id, "input route is empty");
    // Clear the single-button and axis overrides first, so that none is left set beside the route.
    in.button = -1;
    in.frames = 0;
    in.axis_valid = 0;
    in.route_index = 0;
    // Load the first step's countdown before the route is marked active. The empty check above
    // guarantees that step 0 exists, and append only stores positive frame counts.
    in.route_remaining = in.route[0].frames;
    in.route_active = 1;
    DbgReply r(id);
    r.unum("steps", uint32_t(in.route_steps)).unum("start_frame", s_frame_count);
    finish_line(r);
}

void handle_overlay_native_event_granularity(int id, const char* request)
{
    char mode[kModeText];
    if (json_get_str(request, "mode", mode, sizeof mode) == nullptr)
        return dbg_reply_error(id, "missing mode (conservative|normal)");
    // Any text other than "conservative" selects normal. The reply reads the flag back instead of
    // echoing the request.
    psx_set_event_step_conservative(std::strcmp(mode, "conservative") == 0 ? 1 : 0);
    DbgReply r(id);
    r.str("event_granularity", g_event_step_conservative ? "conservative" : "normal");
    finish_line(r);
}

}  // namespace

// The null pair closes the table, so new commands go above it.
const DbgCommand kDbgRunCommands[] = {
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"savestate", handle_savestate},
    {"turbo", handle_turbo},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    {nullptr, nullptr},
};
