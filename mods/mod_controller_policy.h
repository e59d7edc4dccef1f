// Controller presentation policy: a mod may decide per player slot whether a pad shows as analog
// or digital, from how the player is playing. The callback gets a 48-byte request record of
// twelve little-endian 32-bit fields and answers 1 (analog) or 2 (digital). The mod setters record
// a policy; the frame loop asks it. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int kPolicyRequestBytes = 48;
using ControllerPolicyCallback = uint32_t (*)(const uint8_t* request);

struct ModControllerPolicy {
    ControllerPolicyCallback callback;   // null: no mod policy
    int initial_mode;                    // 1 analog, 2 digital
    bool config_capable;
};
