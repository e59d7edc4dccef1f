// The shader presets a player can pick on the settings page: every .glsl and .glslp file under
// assets/shaders in the working folder, hidden and private (leading "." or "_") names left out,
// listed by a readable name.
#pragma once

#include <string>
#include <vector>

struct ShaderPresetEntry {
    std::string name;
    std::string path;  // "/" separators
};

extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rescans assets/shaders (relative to the working folder) into g_shader_presets, sorted by name;
// an empty list when the folder is missing.
void refresh_shader_presets();
// The listed name of a preset at `relative` (its path under the folder): the path without its
// extension, "-", "/" and "_" as spaces, each word's first letter upper-cased.
std::string shader_preset_name(const std::string& relative);
