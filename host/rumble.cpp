// Rumble forwarding: the motor values the game sent to each console port drive the host player's
// gamepad. Each command lasts 100 ms and is repeated every vblank while a motor runs.
#include "host/rumble.h"

#include <cstdio>

#include "host/controllers.h"
#include "platform/env_switch.h"
#include "platform/sdl_shim.h"
#include "runtime/sio/sio.h"

namespace {

inline constexpr uint32_t kRumbleCommandMs = 100;
inline constexpr uint16_t kSmallMotorOn = 0xFFFF;
// A motor byte 0..255 to SDL's 0..65535.
inline constexpr uint16_t kMotorScale = 257;

platform::EnvSwitch s_rumble_trace("PSX_RUMBLE_TRACE");

// The switch is read on the first call only; later changes to the environment have no effect.
bool trace_on()
{
    static const bool on = s_rumble_trace.on_nonempty();
    return on;
}

// p counts from 1, while the player table and the port routing count from 0. The port follows the
// swap setting, so the values come from whichever console port feeds this player.
void rumble_player(int p)
{
    PlayerInput& pl = host_players()[p - 1];
    const int port = controller_port_route_sio_for_host(p - 1, g_controller_ports_swapped);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(port, &small, &large);
    const bool changed = !pl.rumble_known || small != pl.rumble_small || large != pl.rumble_large;
    if (pl.gamepad != nullptr) {
        bool sent = true;
        bool ok = true;
        // The small motor knows only on and off, so any nonzero value runs it at full strength;
        // the large one scales, 128 becoming 32896. Both go out in one command. A stop is sent
        // once, on the change to zero, not at every idle vblank.
        if (small != 0)
            ok = platform::sdl_rumble_gamepad(pl.gamepad, uint16_t(large * kMotorScale), kSmallMotorOn, kRumbleCommandMs);
        else if (large != 0)
            ok = platform::sdl_rumble_gamepad(pl.gamepad, uint16_t(large * kMotorScale), 0, kRumbleCommandMs);
        else if (changed && pl.rumble_known)
            ok = platform::sdl_rumble_gamepad(pl.gamepad, 0, 0, 0);
        else
            sent = false;
        // One report per player while the flag stays set, or a pad without motors would fill the
        // log at every vblank.
        if (sent && !ok && !pl.rumble_rejected_reported) {
            std::fprintf(stderr, "corvane runtime: controller for slot %d rejected rumble: %s\n", p, platform::sdl_error());
            pl.rumble_rejected_reported = 1;
        }
        if (trace_on() && changed)
            std::printf("corvane rumble: host=%d sio_port=%d small=%u large=%u\n", p, port + 1, unsigned(small),
                        unsigned(large));
    }
    // Kept even without a gamepad, so that the next change is judged against the game's latest
    // values.
    pl.rumble_small = small;
    pl.rumble_large = large;
    pl.rumble_known = 1;
}

}  // namespace

void update_controller_rumble()
{
    for (int p = 1; p <= kHostPlayers; ++p)
        rumble_player(p);
}
