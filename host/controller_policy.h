// Controller presentation policy: a mod may decide per player slot whether a pad shows as analog
// or digital, from how the player is playing. The callback gets a 48-byte request record of
// twelve little-endian 32-bit fields and answers 1 (analog) or 2 (digital). Main thread only.
#pragma once

#include <cstdint>

struct PlayerInput;

inline constexpr int kPolicyRequestBytes = 48;
using ControllerPolicyCallback = uint32_t (*)(const uint8_t* request);

struct ModControllerPolicy {
    ControllerPolicyCallback callback;   // null: no mod policy
    int initial_mode;                    // 1 analog, 2 digital
    bool config_capable;
};
extern ModControllerPolicy g_mod_controller_policy[2];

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
