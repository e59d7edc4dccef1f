/*
 * Reads a fixed set of environment variables into a plain struct of optional texts, and offers the
 * rules that turn such texts into flags and numbers. Unset stays distinct from set but empty,
 * since an empty text can still count as an override.
 */
#include "app/shell_environment.h"

#include <cstdlib>

#include "platform/env_switch.h"

namespace {

platform::EnvSwitch s_idle_skip{"PSX_IDLE_SKIP"};
platform::EnvSwitch s_gl_force_cpu_present{"PSX_GL_FORCE_CPU_PRESENT"};
platform::EnvSwitch s_overlay_region_floor{"PSX_OVERLAY_REGION_FLOOR"};
platform::EnvSwitch s_low_latency_input{"PSX_LOW_LATENCY_INPUT"};
platform::EnvSwitch s_vsync{"PSX_VSYNC"};
platform::EnvSwitch s_smooth_60fps{"PSX_SMOOTH_60FPS"};
platform::EnvSwitch s_frame_interpolation{"PSX_FRAME_INTERPOLATION"};
platform::EnvSwitch s_frame_interpolation_fps{"PSX_FRAME_INTERPOLATION_FPS"};

std::optional<std::string> captured(platform::EnvSwitch& variable)
{
    if (!variable.is_set())
        return std::nullopt;
    return variable.text();
}

}  // namespace

ShellEnvironment read_shell_environment()
{
    ShellEnvironment env;
    env.idle_skip = captured(s_idle_skip);
    env.gl_force_cpu_present = captured(s_gl_force_cpu_present);
    env.overlay_region_floor = captured(s_overlay_region_floor);
    env.low_latency_input = captured(s_low_latency_input);
    env.vsync = captured(s_vsync);
    env.smooth_60fps = captured(s_smooth_60fps);
    env.frame_interpolation = captured(s_frame_interpolation);
    env.frame_interpolation_fps = captured(s_frame_interpolation_fps);
    return env;
}

// Only the first character is examined: "01" is off, while "1" and "no" are both on.
bool env_flag_on(const std::optional<std::string>& value) { return value && !value->empty() && (*value)[0] != '0'; }

// Parsing stops at the first character that is not a digit, so "60fps" gives 60.
int env_decimal(const std::string& value) { return int(std::strtol(value.c_str(), nullptr, 10)); }

unsigned long env_number(const std::optional<std::string>& value, unsigned long fallback)
{
    if (!value || value->empty())
        return fallback;
    // "0x10" gives 16 and "010" gives 8; text without a number gives 0, not the fallback.
    return std::strtoul(value->c_str(), nullptr, 0);
}
