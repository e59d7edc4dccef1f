// The pads as the host and netplay see them: button and stick state in, mode requests, connection,
// rumble out. Ports other than 0 and 1 are ignored; their getters answer neutral values.
#include <algorithm>
#include <iterator>

#include "runtime/sio/sio.h"
#include "runtime/sio/sio_pad.h"
#include "runtime/sio/sio_state.h"

namespace {

// Host-side calls turn a port number into its PadPort through port_at and read or write that
// record directly, while connection is one bit per port in the shared pad_connected mask. A pad's
// mode is either forced at once or left as a request in type_req, where -1 means none. The netplay
// reset puts both ports and the pad protocol into one fixed state, whatever ran before.
inline constexpr uint8_t kStickCentre = 0x80;
inline constexpr uint16_t kAllReleased = 0xFFFF;
inline constexpr uint8_t kRumbleUnmapped = 0xFF;

int32_t s_multitap_analog = 0;

// Null for a port out of range, so callers test the result before using the port number as an
// index or a shift count.
PadPort* port_at(int port) { return port >= 0 && port < kPadPorts ? &pad_ports[port] : nullptr; }

void set_sticks(PadPort& p, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    p.stick[0] = lx;
    p.stick[1] = ly;
    p.stick[2] = rx;
    p.stick[3] = ry;
}

}  // namespace

void sio_set_pad_state_slot(int port, uint16_t buttons)
{
    if (PadPort* p = port_at(port))
        p->buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (PadPort* p = port_at(port))
        set_sticks(*p, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    PadPort* p = port_at(port);
    if (p == nullptr)
        return;
    p->analog = analog != 0;
    // A forced mode also drops a waiting request, which would otherwise outlive it.
    p->type_req = -1;
    set_sticks(*p, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int analog)
{
    PadPort* p = port_at(port);
    if (p == nullptr)
        return;
    const uint8_t wanted = analog != 0;
    // Asking for the mode already in effect cancels any waiting request: with analog 1, a call
    // with 5 gives wanted 1 and stores -1; with analog 0 the same call stores 1.
    p->type_req = p->analog == wanted ? int8_t(-1) : int8_t(wanted);
}

void sio_set_pad_connected(int port, int connected)
{
    PadPort* p = port_at(port);
    if (p == nullptr)
        return;
    if (connected) {
        pad_connected = uint8_t(pad_connected | (1u << port));
    } else {
        // Clears this port's bit only: for port 1, mask 3 becomes 3 & ~2 = 1. The motors are
        // zeroed too, so a later reconnection does not bring back old rumble.
        pad_connected = uint8_t(pad_connected & ~(1u << port));
        p->rumble_small = 0;
        p->rumble_large = 0;
    }
}

void sio_connect_pad(int port) { sio_set_pad_connected(port, 1); }

void sio_set_pad_config_capable(int port, int capable)
{
    PadPort* p = port_at(port);
    if (p == nullptr)
        return;
    p->supports_config = capable != 0;
    // A pad that cannot be configured must not stay in config mode or keep its motors running. The
    // rumble map is left as it is.
    if (!capable) {
        p->in_config = 0;
        p->rumble_small = 0;
        p->rumble_large = 0;
    }
}

int sio_get_pad_rumble(int port, uint8_t* small, uint8_t* large)
{
    const PadPort* p = port_at(port);
    // The null test comes first because shifting by a negative or oversized port number is
    // undefined.
    const bool live = p != nullptr && (pad_connected & (1u << port)) != 0;
    const uint8_t s = live ? p->rumble_small : 0;
    const uint8_t l = live ? p->rumble_large : 0;
    if (small != nullptr)
        *small = s;
    if (large != nullptr)
        *large = l;
    return l;
}

void sio_set_legacy_cfg(uint32_t flag)
{
    g_pad_legacy_cfg = flag;
    // Both ports leave config mode on each call, even when the flag keeps its value.
    for (PadPort& p : pad_ports)
        p.in_config = 0;
}

uint32_t sio_get_legacy_cfg() { return g_pad_legacy_cfg; }

void sio_set_multitap_analog(int flag) { s_multitap_analog = flag; }
int sio_get_multitap_analog() { return s_multitap_analog; }
void sio_set_multitap(int /*on*/) {}
void sio_set_multitap_port(int /*port*/) {}
int sio_get_multitap() { return 0; }
int sio_get_multitap_port() { return 0; }
int sio_pad_on_multitap(int /*seat*/) { return 0; }

void sio_netplay_canonicalize_session_pads()
{
    pad_reset_protocol();
    selected_slot = 0;
    // The snapshot writes the whole reply buffer whatever its length, so leftover bytes would make
    // otherwise equal sessions differ.
    std::fill(std::begin(pad_response), std::end(pad_response), uint8_t(0));
    // Only a transfer addressed to a pad is dropped; a card stays the active device.
    if (active_device == kSioDevicePad)
        active_device = kSioDeviceNone;
    pad_connected = (1u << kPadPorts) - 1;
    for (PadPort& p : pad_ports) {
        p.buttons = kAllReleased;
        set_sticks(p, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
        p.analog = 0;
        p.supports_config = 1;
        p.in_config = 0;
        p.analog_locked = 0;
        p.type_req = -1;
        std::fill(std::begin(p.rumble_map), std::end(p.rumble_map), kRumbleUnmapped);
        p.rumble_small = 0;
        p.rumble_large = 0;
    }
}

int sio_get_pad_buttons() { return sio_get_pad_buttons_slot(0); }

int sio_get_pad_buttons_slot(int port)
{
    const PadPort* p = port_at(port);
    // -1 cannot be mistaken for buttons, which range from 0 to 65535.
    return p != nullptr ? p->buttons : -1;
}

int sio_get_pad_connected(int port) { return port_at(port) != nullptr && (pad_connected & (1u << port)) != 0; }

int sio_get_pad_analog(int port)
{
    const PadPort* p = port_at(port);
    return p != nullptr ? p->analog : 0;
}

void sio_get_pad_sticks(int port, uint8_t out[4])
{
    if (out == nullptr)
        return;
    const PadPort* p = port_at(port);
    for (int i = 0; i < 4; ++i)
        out[i] = p != nullptr ? p->stick[i] : kStickCentre;
}
