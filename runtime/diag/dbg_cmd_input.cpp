// The debug server's input overrides (a button word with an optional frame count, the analog axes,
// the turbo switch, and an input route of steps that each hold a button word for some frames), the
// readers a host input path would consult, and the commands that report, stop and clear them.
#include "runtime/diag/dbg_input.h"

#include "runtime/diag/debug_server_internal.h"
#include "runtime/sio/sio.h"

namespace {

// The midpoint of an unsigned 8-bit axis, where clear_input puts each axis.
inline constexpr uint8_t kAxisCentre = 0x80;

}  // namespace

// Shared by the readers and the commands below. A negative button word means that no button
// override is set.
DbgInputOverride g_dbg_input;

// Each call uses up one frame of the override, so a second reader in the same frame would make it
// run out early. A running route wins over the single button word, whose own count stands still
// meanwhile.
int32_t debug_server_get_input_override()
{
    DbgInputOverride& in = g_dbg_input;
    if (in.route_active && in.route_index < in.route_steps) {
        // Taken before the index moves, so a step of 2 frames returns its word exactly twice, the
        // second time while the next step is being loaded.
        const int32_t buttons = in.route[in.route_index].buttons;
        // A step with a frame count of 0 holds for ever.
        if (in.route_remaining > 0 && --in.route_remaining == 0) {
            ++in.route_index;
            if (in.route_index < in.route_steps)
                in.route_remaining = in.route[in.route_index].frames;
            else
                in.route_active = 0;
        }
        return buttons;
    }
    const int32_t buttons = in.button;
    // A count of 3 gives the word three times and then -1; a count of 0 never runs down, so the
    // word stays until it is replaced or cleared.
    if (buttons >= 0 && in.frames > 0 && --in.frames == 0)
        in.button = -1;
    return buttons;
}

// Returns 0 and leaves the caller's array untouched while no axis override is set.
int debug_server_get_axis_override(uint8_t axes[4])
{
    if (!g_dbg_input.axis_valid)
        return 0;
    for (int i = 0; i < 4; ++i)
        axes[i] = g_dbg_input.axes[i];
    return 1;
}

int debug_server_turbo_enabled() { return g_dbg_input.turbo ? 1 : 0; }

namespace {

void emit_pad_slot(DbgReply& r, const char* key, int port)
{
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(port, sticks);
    r.begin_object(key)
        .hex("buttons", uint16_t(sio_get_pad_buttons_slot(port)), 4)
        .boolean("connected", sio_get_pad_connected(port) != 0)
        .boolean("analog", sio_get_pad_analog(port) != 0)
        .begin_list("sticks");
    for (uint8_t s : sticks)
        r.item_num(s);
    r.end().end();
}

// Reads the fields directly and not through the getter, so polling the status uses up no frames.
// The axes are listed even when override_axes_valid is false.
void handle_pad_status(int id, const char*)
{
    DbgReply r(id);
    r.hex("pad", uint16_t(sio_get_pad_buttons_slot(0)), 4);
    emit_pad_slot(r, "slot0", 0);
    emit_pad_slot(r, "slot1", 1);
    r.num("override", g_dbg_input.button).num("override_frames", g_dbg_input.frames).begin_list("override_axes");
    for (uint8_t a : g_dbg_input.axes)
        r.item_num(a);
    r.end().boolean("override_axes_valid", g_dbg_input.axis_valid != 0);
}

void handle_input_route_status(int id, const char*)
{
    DbgReply(id)
        .boolean("active", g_dbg_input.route_active != 0)
        .num("steps", g_dbg_input.route_steps)
        .num("index", g_dbg_input.route_index)
        .num("remaining", g_dbg_input.route_remaining);
}

// Keeps the step count and index, so the status still shows where the route stood.
void handle_input_route_stop(int id, const char*)
{
    g_dbg_input.route_active = 0;
    g_dbg_input.route_remaining = 0;
    dbg_reply_ok(id);
}

void handle_input_route_clear(int id, const char*)
{
    g_dbg_input.route_active = 0;
    g_dbg_input.route_steps = 0;
    g_dbg_input.route_index = 0;
    g_dbg_input.route_remaining = 0;
    dbg_reply_ok(id);
}

// Turbo and the number of route steps survive this command; only input_route_clear zeroes the
// steps.
void handle_clear_input(int id, const char*)
{
    DbgInputOverride& in = g_dbg_input;
    in.route_active = 0;
    in.route_index = 0;
    in.route_remaining = 0;
    in.button = -1;
    in.frames = 0;
    in.axis_valid = 0;
    for (uint8_t& a : in.axes)
        a = kAxisCentre;
    dbg_reply_ok(id);
}

void handle_turbo_state(int id, const char*) { DbgReply(id).num("enabled", g_dbg_input.turbo ? 1 : 0); }

}  // namespace

const DbgCommand kDbgInputCommands[] = {
    {"pad_status", handle_pad_status},
    {"input_route_status", handle_input_route_status},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_clear", handle_input_route_clear},
    {"clear_input", handle_clear_input},
    {"turbo_state", handle_turbo_state},
    {nullptr, nullptr},
};
