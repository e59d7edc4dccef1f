// The debug server's input-override state: set up by the commands that press buttons, move axes,
// switch turbo and run input routes; consumed by debug_server_get_input_override.
#pragma once

#include <cstdint>

inline constexpr int kDbgRouteStepsMax = 4096;

struct DbgRouteStep {
    int32_t frames;   // 0: holds for ever
    int32_t buttons;  // 16-bit pad word
};
struct DbgInputOverride {
    int32_t button = -1;  // -1: none
    int32_t frames = 0;   // frames it still applies, 0 until cleared
    int axis_valid = 0;
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    int turbo = 0;
    int route_active = 0;
    int route_steps = 0;
    int route_index = 0;
    int route_remaining = 0;
    DbgRouteStep route[kDbgRouteStepsMax] = {};
};
extern DbgInputOverride g_dbg_input;
