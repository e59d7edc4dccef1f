// Hands the drive the game's warm routes and, once the disc is mounted and patched, its read speed
// and instant budget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/runtime_config.h"

// What the start-up hands the drive. A mod's overrides win where set: `mod_divisor` at 0 or more,
// `mod_instant_budget` at 1 or more.
struct CdromStartSettings {
    std::string disc_speed;             // "instant", "4x", "2x"; anything else is real time
    int32_t instant_max_per_frame = 0;  // used when 1 or more
    std::vector<CorvaneV4::RuntimeConfig::WarmCdRoute> warm_cd_routes;
    int32_t mod_divisor = -1;
    int32_t mod_instant_budget = 0;
};

// The divisor the game reads at once it has started: 0 instant, 4, 2, or 1 for real time.
int cdrom_speed_divisor(const CdromStartSettings& settings);

// Each warm route in order, with its line.
void push_cdrom_warm_routes(const CdromStartSettings& settings);
// The game's divisor and the instant budget, with one progress line when it is not real time.
void push_cdrom_speed(const CdromStartSettings& settings);
