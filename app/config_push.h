// The push from game.toml: the game description's values go into the shell's settings globals and
// working values, and the few that the runtime needs before anything runs go to their owners at
// once (the widescreen engine, the GTE's dome sites, the serial port, the vsync-query shortcut,
// the thread scheduler, the precise slices, idle skip, the overlay region floor).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/shell_environment.h"
#include "app/shell_settings.h"
#include "config/game_config.h"
#include "runtime/hle/load_accel.h"

// Applies a loaded game.toml (only when one was loaded), printing its notices.
void push_game_config(const CorvaneV4::GameConfig& config, const ShellEnvironment& env, ShellWorkingValues* values);

// The [load_accel.vsync_query] table as the shortcut's settings.
PsxVsyncQuerySettings vsync_query_settings_from_game_config(const CorvaneV4::GameConfig& config);

struct OverlayRegionFloor {
    uint32_t floor;
    uint32_t text_image_lo;
};
// The floor of the region where overlays load, from the game's text end, [runtime]
// overlay_region_floor and PSX_OVERLAY_REGION_FLOOR (each only when it names an address of 64 KiB
// or more), starting from the runtime's current values.
OverlayRegionFloor overlay_region_floor_for(const CorvaneV4::GameConfig& config,
                                            const std::optional<std::string>& env_floor, OverlayRegionFloor start);

// The idle-skip line's choice: 1 or 0, and whether the environment made it.
struct IdleSkipChoice {
    int32_t enabled;
    bool from_environment;
};
IdleSkipChoice idle_skip_choice(bool config_idle_skip, const std::optional<std::string>& env_idle_skip);
