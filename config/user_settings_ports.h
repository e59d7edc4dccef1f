// The members of one controller port of UserSettings, by port index. Internal to the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "config/user_settings_record.h"

namespace CorvaneV4 {

// Maps a port index to pointers at the separately named UserSettings fields of that port, so
// callers can loop over ports. One template serves writable and const records. No value is copied:
// a view points into the record and must not outlive it.
template <typename Bool, typename Int, typename Text>
struct SettingsPortOf {
    Bool* has_device;
    Text* device;
    Bool* has_mode;
    Int* mode;
    Bool* has_deadzone;
    Int* deadzone;
};

using SettingsPort = SettingsPortOf<bool, int32_t, std::string>;
using ConstSettingsPort = SettingsPortOf<const bool, const int32_t, const std::string>;

template <typename Port, typename Settings>
Port settings_port_of(Settings& s, int index)
{
    switch (index) {
    case 0:
        return {&s.has_p1_device, &s.p1_device, &s.has_p1_mode, &s.p1_mode, &s.has_p1_deadzone, &s.p1_deadzone};
    case 1:
        return {&s.has_p2_device, &s.p2_device, &s.has_p2_mode, &s.p2_mode, &s.has_p2_deadzone, &s.p2_deadzone};
    case 2:
        return {&s.has_p3_device, &s.p3_device, &s.has_p3_mode, &s.p3_mode, &s.has_p3_deadzone, &s.p3_deadzone};
    case 3:
        return {&s.has_p4_device, &s.p4_device, &s.has_p4_mode, &s.p4_mode, &s.has_p4_deadzone, &s.p4_deadzone};
    // Index 4 lands here, but so does any index out of range, so callers must keep to 0 <= index <
    // kSettingsPorts.
    default:
        return {&s.has_p5_device, &s.p5_device, &s.has_p5_mode, &s.p5_mode, &s.has_p5_deadzone, &s.p5_deadzone};
    }
}

inline SettingsPort settings_port(UserSettings& s, int index) { return settings_port_of<SettingsPort>(s, index); }
// Picked for a const record, as in the writer; its pointers to const make a write through the view
// a compile error.
inline ConstSettingsPort settings_port(const UserSettings& s, int index)
{
    return settings_port_of<ConstSettingsPort>(s, index);
}

}  // namespace CorvaneV4
