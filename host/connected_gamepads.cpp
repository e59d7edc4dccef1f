/*
 * Keeps a table of open gamepads, matched to SDL's devices by instance id. Each query first drops
 * detached pads, which frees their slots, then reuses or opens a handle for each gamepad present.
 * The table owns the handles, so callers must not close them.
 */
#include "host/connected_gamepads.h"

namespace {

inline constexpr int kMaxConnectedPads = 16;

struct OpenPad {
    int32_t instance_id;
    platform::SdlGamepad* pad;
};
OpenPad s_connected[kMaxConnectedPads];
int s_connected_count = 0;

}  // namespace

int connected_gamepads(platform::SdlGamepad** out, int capacity)
{
    // Drop the devices that went away.
    int kept = 0;
    for (int i = 0; i < s_connected_count; ++i) {
        // Packs the table in place; kept never passes i, so no unread entry is overwritten.
        if (platform::sdl_gamepad_attached(s_connected[i].pad))
            s_connected[kept++] = s_connected[i];
        else
            platform::sdl_close_gamepad(s_connected[i].pad);
    }
    s_connected_count = kept;
    int n = 0;
    const int count = platform::sdl_joystick_count();
    for (int i = 0; i < count && n < capacity; ++i) {
        if (!platform::sdl_joystick_is_gamepad(i))
            continue;
        // Device indexes can shift when a pad leaves, but the instance id stays with its
        // connection.
        const int32_t id = platform::sdl_joystick_instance_id(i);
        platform::SdlGamepad* pad = nullptr;
        for (int k = 0; k < s_connected_count && pad == nullptr; ++k)
            if (s_connected[k].instance_id == id)
                pad = s_connected[k].pad;
        // With the table full a new pad is left out; one that fails to open is tried again on the
        // next call.
        if (pad == nullptr && s_connected_count < kMaxConnectedPads) {
            pad = platform::sdl_open_gamepad(i);
            if (pad != nullptr)
                s_connected[s_connected_count++] = OpenPad{id, pad};
        }
        if (pad != nullptr)
            out[n++] = pad;
    }
    return n;
}

PlayerInput merge_player_for(platform::SdlGamepad* pad)
{
    PlayerInput p;
    p.mode = kPlayerGamepad;
    platform::sdl_gamepad_guid_text(pad, p.guid, sizeof p.guid);
    // Borrowed from the table, so this player must not be passed to release_player_gamepad.
    p.gamepad = pad;
    return p;
}

void close_connected_gamepads()
{
    for (int i = 0; i < s_connected_count; ++i)
        platform::sdl_close_gamepad(s_connected[i].pad);
    s_connected_count = 0;
}
