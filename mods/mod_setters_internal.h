// The words behind the mod setters' choices (read through mod_plugin_choices and mod_bezel_path).
#pragma once

#include <string>

extern int g_mod_load_wall_multiplier;
extern int g_mod_load_release_frames;
extern int g_mod_disc_speed_divisor;
extern int g_mod_disc_instant_rate;
extern int g_mod_controller_mode_override[2];
extern std::string g_bezel_path;
