/*
 * Walks a folder tree, keeps the shader files and turns their relative paths into display names.
 * refresh_shader_presets starts from an empty list, passes the directory entries through the
 * file-type, extension and hidden-name filters, and sorts what is left once the walk ends. The
 * result sits in one global vector, so a refresh invalidates references and indexes taken from it
 * earlier.
 */
#include "launcher/screens/launcher_shader_presets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool preset_extension(const fs::path& p)
{
    const std::string ext = lower(p.extension().string());
    return ext == ".glsl" || ext == ".glslp";
}

// Folders count as well as the file name: _lib/blur.glsl is left out.
bool hidden_component(const fs::path& relative)
{
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.'))
            return true;
    }
    return false;
}

bool regular_file(const fs::directory_entry& e)
{
    std::error_code ec;
    if (e.is_symlink(ec) || !e.is_regular_file(ec)) {
        // A link or an unknown type: ask for the status behind it.
        ec.clear();
        return fs::is_regular_file(fs::status(e.path(), ec)) && !ec;
    }
    return true;
}

}  // namespace

std::string shader_preset_name(const std::string& relative)
{
    std::string name = fs::path(relative).replace_extension().generic_string();
    bool word_start = true;
    for (char& c : name) {
        if (c == '-' || c == '/' || c == '_')
            c = ' ';
        if (c == ' ') {
            word_start = true;
            continue;
        }
        if (word_start && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        word_start = false;
    }
    return name;
}

void refresh_shader_presets()
{
    g_shader_presets.clear();
    const fs::path dir = fs::path("assets") / "shaders";
    std::error_code ec;
    if (!fs::is_directory(fs::status(dir, ec)) || ec)
        return;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // An error from increment ends the walk without throwing; the presets found up to then are
    // kept and sorted.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        if (!regular_file(e) || !preset_extension(e.path()))
            continue;
        const fs::path rel = e.path().lexically_relative(dir);
        if (rel.empty() || hidden_component(rel))
            continue;
        g_shader_presets.push_back({shader_preset_name(rel.generic_string()), e.path().generic_string()});
    }
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}
