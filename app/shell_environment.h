// The environment switches the shell reads itself at start-up, each with its own rule (numbers,
// presence, a first character), captured once so the start-up decisions can be tested as data.
#pragma once

#include <optional>
#include <string>

struct ShellEnvironment {
    // Each holds the variable's text when it is set (possibly empty).
    std::optional<std::string> idle_skip;               // PSX_IDLE_SKIP
    std::optional<std::string> gl_force_cpu_present;    // PSX_GL_FORCE_CPU_PRESENT
    std::optional<std::string> overlay_region_floor;    // PSX_OVERLAY_REGION_FLOOR
    std::optional<std::string> low_latency_input;       // PSX_LOW_LATENCY_INPUT
    std::optional<std::string> vsync;                   // PSX_VSYNC
    std::optional<std::string> smooth_60fps;            // PSX_SMOOTH_60FPS
    std::optional<std::string> frame_interpolation;     // PSX_FRAME_INTERPOLATION
    std::optional<std::string> frame_interpolation_fps; // PSX_FRAME_INTERPOLATION_FPS
};

ShellEnvironment read_shell_environment();

// The common rule for a flag: set, not empty and not beginning with "0".
bool env_flag_on(const std::optional<std::string>& value);
// A decimal number; text that is not a number gives 0.
int env_decimal(const std::string& value);
// An unsigned number with a base prefix (0x hexadecimal, leading 0 octal, else decimal); the
// default when unset or empty.
unsigned long env_number(const std::optional<std::string>& value, unsigned long fallback);
