// How the frame loop applies a mod's controller presentation policy (see mods/mod_controller_policy.h)
// to a player slot. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "mods/mod_controller_policy.h"

struct PlayerInput;

// The two players' policies: the mod setters record into them, the frame loop applies them.
std::span<ModControllerPolicy, 2> mod_controller_policies();

// Where a port's input may come from.
struct PadSources {
    uint8_t physical;    // the routed player has a device
    uint8_t keyboard;    // keyboard binds count
    uint8_t dev_merge;   // developer input merging is on for this port
};

int controller_policy_effective_mode(int base, int policy_active, int policy_mode);
int controller_policy_resolve_mode(int slot, int player, int base_mode, const PadSources& sources,
                                   const PlayerInput& p, uint16_t buttons, const uint8_t sticks[4]);
int controller_policy_resolve_override_mode(int base_mode, uint16_t buttons, const uint8_t sticks[4], bool dpad_active);
