// The host players of a session and the console's pads they drive: each port's device setting
// (none, keyboard, any gamepad, or one gamepad by its GUID), pad mode and dead zone.
#pragma once

#include <cstdint>
#include <string>

struct PortSetting {
    std::string device;
    int32_t pad_mode;  // analog or digital
    int32_t deadzone;
};

// Sets both host players from their ports' settings and connects the pads: in netplay both peers
// get the same canonical pads; offline a port with a device is connected (port 1 always while any
// input is enabled), analog with centred sticks or digital.
void setup_host_players(const PortSetting ports[2], bool netplay);
