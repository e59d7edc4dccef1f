#include "host/controllers.h"

#include "runtime/sio/sio.h"

namespace {
inline constexpr uint16_t kPadReleased = 0xFFFF;
inline constexpr uint8_t kStickRest = 0x80;
}  // namespace

PlayerInput g_players[kHostPlayers] = {{0, nullptr, -1, 0, 0, 0, 0}, {0, nullptr, -1, 0, 0, 0, 0}};
int g_controller_ports_swapped = 0;
int g_hotkey_pad_save_state_menu = 0;
int g_hotkey_pad_rewind = 0;

int controller_port_route_sio_for_host(int host_index, int swapped)
{
    const int port = host_index == 1 ? 1 : 0;
    return swapped != 0 ? 1 - port : port;
}

void controller_port_route_toggle()
{
    if (psx_netplay_active())
        return;
    g_controller_ports_swapped = g_controller_ports_swapped != 0 ? 0 : 1;
}

void refresh_player_devices() {}

void sample_pad_into_sio()
{
    sio_set_pad_state_slot(0, kPadReleased);
    sio_set_pad_state_slot(1, kPadReleased);
}

void apply_input_override_to_sio(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

bool capture_pad_slot_exclusive(int /*player_index*/, PsxNetPad* out, int /*port*/)
{
    if (out == nullptr)
        return false;
    *out = PsxNetPad{kPadReleased, {kStickRest, kStickRest, kStickRest, kStickRest}, 0, 0};
    return false;
}

int hotkey_pad_binding_down(int /*binding*/) { return 0; }
