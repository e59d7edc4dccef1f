// Mounts the disc in the drive and hands it the configured read speed, instant budget and warm
// routes, in the start-up's order.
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
    std::string region;  // the disc identity's region; empty when unknown
};

// The divisor the game reads at once it has started: 0 instant, 4, 2, or 1 for real time.
int cdrom_speed_divisor(const CdromStartSettings& settings);

// cdrom_init with the disc path, the region, the game's divisor (with one progress line when it is
// not real time), the instant budget, then each warm route in order.
void push_cdrom_settings(const char* disc_path, const CdromStartSettings& settings);
