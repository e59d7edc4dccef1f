/*
 * Copies each port's settings into its host player, then sets up the emulated pads. The players
 * are filled first, because the offline loop derives each pad's connection and mode from them.
 */
#include "app/host_players.h"

#include "host/controllers.h"
#include "host/input_config.h"
#include "runtime/sio/sio.h"

namespace {

// Middle of a stick axis byte, which runs from 0 to 255.
inline constexpr uint8_t kStickCentre = 0x80;

}  // namespace

void setup_host_players(const PortSetting ports[2], bool netplay)
{
    for (int i = 0; i < kHostPlayers; ++i) {
        PlayerInput& p = host_players()[i];
        player_input_set_source(p, ports[i].device);
        p.pad_mode = ports[i].pad_mode;
        p.deadzone = ports[i].deadzone;
    }
    if (netplay) {
        // Returning here skips the loop below, so a local device or pad mode cannot change the
        // agreed pads.
        sio_netplay_canonicalize_session_pads();
        return;
    }
    for (int port = 0; port < kHostPlayers; ++port) {
        const PlayerInput& p = host_players()[port];
        const int mode = effective_player_mode_for_sio(p, port);
        const bool connected = p.mode != kPlayerNone || (port == 0 && dev_any_input_enabled());
        sio_set_pad_connected(port, connected);
        sio_set_pad_analog(port, mode == kPadModeAnalog, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
        sio_set_pad_config_capable(port, mode != kPadModeDigital);
    }
}
