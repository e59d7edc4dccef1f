// Resolving the capture file's path from the environment and the environment files.
#include "app/overlay_capture_path.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "app/runtime_files.h"
#include "config/project_root.h"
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

// The program folder and each parent, at most eight files, ending after the root folder; the walk
// also ends at a folder that others may write into or that belongs to another user (the same stop
// as the upward game.toml search), so nothing planted in a shared parent moves the captures.
bool read_exe_env_files(const fs::path& exe_dir, CaptureChoice* choice)
{
    std::error_code ec;
    fs::path start = fs::absolute(exe_dir, ec);
    if (ec)
        start = exe_dir;
    for (const fs::path& folder : CorvaneV4::trusted_folders_upward(start.lexically_normal(), kMaxExeEnvFiles))
        if (read_env_file(folder / kCorvaneEnv, choice))
            return true;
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
            read_exe_env_files(exe_dir, &choice);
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
