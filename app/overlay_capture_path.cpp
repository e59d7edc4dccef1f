// Resolving the capture file's path from the environment and the environment files.
#include "app/overlay_capture_path.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "app/runtime_files.h"
#include "platform/env_switch.h"

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kCapturesKey = "PSX_OVERLAY_CAPTURES";
inline constexpr const char* kRootKey = "PSX_OVERLAY_CAPTURE_ROOT";
inline constexpr const char* kCaptureFile = "overlay_captures.json";
inline constexpr const char* kCorvaneEnv = ".corvane.env";
inline constexpr const char* kDotEnv = ".env";
inline constexpr int kMaxExeEnvFiles = 8;

struct CaptureChoice {
    std::string captures, root;
    fs::path base;
};

std::string trim_copy(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// True when the file sets a non-empty captures or root value.
bool read_env_file(const fs::path& file, CaptureChoice* choice)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim_copy(line);
        const size_t eq = t.find('=');
        if (t.empty() || t[0] == '#' || eq == std::string::npos)
            continue;
        const std::string key = trim_copy(t.substr(0, eq));
        std::string value = trim_copy(t.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == kCapturesKey)
            choice->captures = value;
        else if (key == kRootKey)
            choice->root = value;
        else
            continue;
        choice->base = file.parent_path();
    }
    return !choice->captures.empty() || !choice->root.empty();
}

bool is_inside(const fs::path& folder, const fs::path& root)
{
    const fs::path rel = folder.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// The program folder and its parents, but never above the project root: an environment file
// beyond the project is not the project's to read.
bool read_exe_env_files(const fs::path& exe_dir, const fs::path& project_root, CaptureChoice* choice)
{
    const fs::path root = fs::absolute(project_root).lexically_normal();
    fs::path folder = fs::absolute(exe_dir).lexically_normal();
    for (int i = 0; i < kMaxExeEnvFiles && is_inside(folder, root); ++i) {
        if (read_env_file(folder / kCorvaneEnv, choice))
            return true;
        const fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return false;
}

fs::path against(const fs::path& base, const std::string& value)
{
    const fs::path p = value;
    return p.is_absolute() ? p : base / p;
}

}  // namespace

fs::path resolve_overlay_capture_path(const fs::path& project_root, const fs::path& exe_dir, const std::string& game_id)
{
    CaptureChoice choice{platform::EnvSwitch(kCapturesKey).text(), platform::EnvSwitch(kRootKey).text(), project_root};
    if (choice.captures.empty() && choice.root.empty()) {
        if (!read_env_file(project_root / kCorvaneEnv, &choice) && !read_env_file(project_root / kDotEnv, &choice))
            read_exe_env_files(exe_dir, project_root, &choice);
    }
    // Beside the program, or in the state folder when the program's folder cannot be written.
    const fs::path state_dir = runtime_folders_for(exe_dir).state_dir;
    fs::path chosen = state_dir / kCaptureFile;
    if (!choice.captures.empty())
        chosen = against(choice.base, choice.captures);
    else if (!choice.root.empty())
        chosen = against(choice.base, choice.root) / game_id / kCaptureFile;
    std::error_code ec;
    fs::create_directories(chosen.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "corvane: cannot create overlay capture store %s: %s\n", chosen.parent_path().c_str(),
                     ec.message().c_str());
        return state_dir / kCaptureFile;
    }
    return chosen.lexically_normal();
}
