// The mod setters: the C functions through which plug-ins change presentation and timing settings.
// Each validates its arguments and records the value (1), or refuses with one sentence on standard
// error and leaves the previous setting in force (0). They only record: the shell and the host
// frame loop apply the values when they start the runtime and present frames.
#pragma once

#include <cstdint>
#include <string>

#include "mods/mod_controller_policy.h"

// Where the setters record what the shell and the host own. The shell binds its settings at
// start-up; until then (and in tests) the setters write a record of their own.
struct ModShellSettings {
    int* video_aspect_num;
    int* video_aspect_den;
    bool* ws_adaptive_view;
    int* ws_adaptive_max_num;
    int* ws_adaptive_max_den;
    bool* native_vblank_rate;
    double* frame_period_ms;
    int* video_vsync;
    int* video_renderer;
    int* frame_interpolation;
    int* frame_interpolation_fps;
    int* frame_interpolation_blend;  // 0 linear crossfade, 1 motion-adaptive
    int* auto_skip_fmv;
    ModControllerPolicy* controller_policy;  // two players
};
void mod_setters_bind(const ModShellSettings& settings);
const ModShellSettings& mod_setter_targets();

inline constexpr int kModUnset = -1;
inline constexpr int kModRendererOpenGL = 1;

// The settings the built-in mods' setters own; the shell puts them to kModUnset just before
// plug-in activation and reads them right after.
struct ModPluginChoices {
    int load_wall_multiplier, load_release_frames;
    int disc_speed_divisor, disc_instant_rate;
    int controller_mode_override[2];
};
ModPluginChoices mod_plugin_choices();
// The bezel mod's artwork; empty when none was chosen.
const std::string& mod_bezel_path();

// The unset state of the choices above and of both controller policies.
void mod_setters_reset_for_activation();

extern "C" {
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_auto_skip_fmv(unsigned on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player, ControllerPolicyCallback callback,
                                               unsigned initial_mode, int config_capable);
}
