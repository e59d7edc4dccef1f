// A gamepad connected to the launcher, as its frame loop polls the pads.
#pragma once

#include <cstdint>

struct LauncherPadInfo {
    int32_t instance_id;
    char name[64];
    char guid[40];
    int32_t gyro_valid;  // a gyroscope reading was taken during this poll
    float gyro_z;        // angular speed about the z axis, radians per second
};
