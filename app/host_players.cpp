#include "app/host_players.h"

#include "app/shell_text.h"
#include "config/runtime_config.h"
#include "host/controllers.h"
#include "runtime/sio/sio.h"

namespace {

inline constexpr uint8_t kStickCentre = 0x80;

}  // namespace

int player_mode_from_setting(const std::string& setting)
{
    const std::string lower = ascii_lower(trim_copy(setting));
    if (lower.empty() || lower == "none")
        return kPlayerNone;
    return lower == "keyboard" ? kPlayerKeyboard : kPlayerGamepad;
}

void setup_host_players(const PortSetting ports[2], bool netplay)
{
    for (int i = 0; i < kHostPlayers; ++i)
        g_players[i].mode = player_mode_from_setting(ports[i].device);
    if (netplay) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    for (int port = 0; port < kHostPlayers; ++port) {
        const bool analog = ports[port].pad_mode == CorvaneV4::kPadModeAnalog;
        sio_set_pad_connected(port, g_players[port].mode != kPlayerNone);
        sio_set_pad_analog(port, analog, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
        sio_set_pad_config_capable(port, ports[port].pad_mode != CorvaneV4::kPadModeDigital);
    }
}
