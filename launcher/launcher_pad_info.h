// A gamepad connected to the launcher, as its frame loop polls the pads.
#pragma once

#include <cstdint>

struct LauncherPadInfo {
    int32_t instance_id;
    char name[64];
    char guid[40];
};
