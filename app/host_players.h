// The host players of a session and the console's pads they drive: each port's device setting
// (none, keyboard, any gamepad, or one gamepad by its GUID) and pad mode.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kPlayerNone = 0;
inline constexpr int kPlayerKeyboard = 1;
inline constexpr int kPlayerGamepad = 2;

// The player mode of a port's device setting (trimmed, any letter case): none, keyboard, or a
// gamepad ("auto", "gamepad", "controller", or any other text, which names one gamepad).
int player_mode_from_setting(const std::string& setting);

struct PortSetting {
    std::string device;
    int32_t pad_mode;  // analog or digital
};

// Sets both host players from their ports' settings and connects the pads: in netplay both peers
// get the same canonical pads; offline a port with a device is connected, as analog or digital.
void setup_host_players(const PortSetting ports[2], bool netplay);
