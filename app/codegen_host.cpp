/*
 * Finds the source project on disk, judges whether its generated sources are there, and prepares
 * the start of a rebuilt program. The sources check stores the configuration, then searches from
 * an environment variable, the current folder and the program's folder; the first folder that
 * passes the project-root test is kept in shared state. Later calls reuse that root to find
 * relative files, place sidecars and choose the folder of the relaunch. A relaunch without an
 * earlier successful search still works, but falls back to the current folder.
 */
#include "app/codegen_host.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/project_root.h"
#include "launcher/keel_launcher_records.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

inline constexpr const char* kDiscCfg = "disc.cfg";
inline constexpr const char* kBiosCfg = "bios.cfg";
// Longer sidecar lines are cut to this many characters.
inline constexpr size_t kMaxLine = 1099;
inline constexpr size_t kPathBytes = 1100;         // a joined path must be shorter
inline constexpr size_t kProjectRootMax = 1023;
inline constexpr int kWalkUpFolders = 10;
inline constexpr int kHubSteps = 8;
inline constexpr const char* kDefaultRootEnv = "CORVANE_PROJECT_ROOT";
inline constexpr const char* kDefaultCliScript = "corvane/corvane_cli.py";
inline constexpr const char* kDefaultGameToml = "game.toml";
inline constexpr const char* kDefaultDispatchSource = "generated/SZZZ_246.80_dispatch.cpp";
inline constexpr const char* kBiosDispatchSources[] = {"corvane/generated/OpenBIOS_dispatch.cpp",
                                                       "corvane/generated/SCPH1001_dispatch.cpp"};
inline constexpr const char* kHubReleases = "releases";
inline constexpr const char* kHubProject = "src/current";

// Set through adopt_root and kept until the test reset; while it is set, the sources check does
// not search again.
std::string g_project_root;
// Not owned: the caller's pointer is kept after the sources check returns, so the configuration
// must outlive later root tests.
const CodegenConfig* g_cfg = nullptr;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool present(const char* text) { return text != nullptr && text[0] != '\0'; }
const char* or_default(const char* text, const char* fallback) { return present(text) ? text : fallback; }

// base, a separator unless base is empty or ends in one, then name; false when the result is empty
// or does not fit in size (terminator included).
bool join_path(std::string* out, size_t size, std::string_view base, std::string_view name)
{
    std::string joined(base);
    if (!joined.empty() && !is_separator(joined.back()))
        joined += '/';
    joined += name;
    if (joined.empty() || joined.size() >= size)
        return false;
    *out = std::move(joined);
    return true;
}

// The folder of path: trailing separators, the last component and the separators before it
// dropped; "." when nothing is left, and the root folder stays the root, so a walk from an
// absolute path never turns into the current folder.
bool dirname_copy(std::string* out, size_t size, std::string_view path)
{
    // Noted before trimming, because "/a" trims to nothing and must give "/" while "a" gives ".".
    // A deeper path such as "/a/b/" gives "/a".
    const bool absolute = !path.empty() && is_separator(path.front());
    while (!path.empty() && is_separator(path.back()))
        path.remove_suffix(1);
    while (!path.empty() && !is_separator(path.back()))
        path.remove_suffix(1);
    while (!path.empty() && is_separator(path.back()))
        path.remove_suffix(1);
    std::string folder = path.empty() ? (absolute ? "/" : ".") : std::string(path);
    if (folder.size() >= size)
        return false;
    *out = std::move(folder);
    return true;
}

std::string_view last_component(std::string_view path)
{
    // Trailing separators are dropped first, so "x/releases/" gives "releases" and not an empty
    // name.
    while (!path.empty() && is_separator(path.back()))
        path.remove_suffix(1);
    size_t at = path.size();
    while (at > 0 && !is_separator(path[at - 1]))
        --at;
    return path.substr(at);
}

bool is_file(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

bool joined_is_file(std::string_view base, std::string_view name)
{
    std::string path;
    return join_path(&path, kPathBytes, base, name) && is_file(path);
}

bool adopt_root(const std::string& dir)
{
    // A root that is too long is refused and an earlier root stays.
    if (dir.size() > kProjectRootMax)
        return false;
    g_project_root = dir;
    return true;
}

bool try_root(const std::string& dir) { return looks_like_project_root(dir.c_str()) != 0 && adopt_root(dir); }

// Both sidecars: beside the program, in the current folder, and in the project root when it is
// known; a folder reached twice is written once.
void write_sidecars(const fs::path& program, const char* name, const std::string& text)
{
    std::error_code ec;
    // A bare name made absolute lands in the current folder, which gives the second target.
    std::vector<fs::path> targets = {fs::absolute(program, ec).parent_path() / name, fs::absolute(name, ec)};
    if (!g_project_root.empty())
        targets.push_back(fs::absolute(fs::path(g_project_root) / name, ec));
    std::vector<fs::path> written;
    for (const fs::path& target : targets) {
        // Normalising makes "/a/./disc.cfg" and "/a/disc.cfg" compare equal. It works on the text
        // alone, so two links to one folder still count as two.
        const fs::path normal = target.lexically_normal();
        if (std::find(written.begin(), written.end(), normal) != written.end())
            continue;
        // The result is not looked at: a folder that cannot be written must not stop the remaining
        // ones.
        platform::write_file_atomic(normal, text + "\n", nullptr);
        written.push_back(normal);
    }
}

}  // namespace

void corvane_codegen_host_apply(const CodegenConfig*) {}

void corvane_codegen_host_forward_if_built(const CodegenConfig*, int, const char* const*) {}

int looks_like_project_root(const char* dir)
{
    if (dir == nullptr)
        return 0;
    const char* toml = or_default(g_cfg != nullptr ? g_cfg->game_toml : nullptr, kDefaultGameToml);
    const char* script = or_default(g_cfg != nullptr ? g_cfg->cli_script : nullptr, kDefaultCliScript);
    if (!joined_is_file(dir, toml))
        return 0;
    // The default script is accepted even when the configuration names another one.
    return joined_is_file(dir, script) || joined_is_file(dir, kDefaultCliScript) ? 1 : 0;
}

int walk_up_for_project_root(const char* start)
{
    if (!present(start))
        return 0;
    // The first folder that passes is adopted, and the walk stops there.
    for (const fs::path& folder : CorvaneV4::trusted_folders_upward(start, kWalkUpFolders))
        if (try_root(folder.string()))
            return 1;
    return 0;
}

int try_tidewell_src_current(const char* start)
{
    if (!present(start))
        return 0;
    // Each of the eight steps tests a folder named "releases" and then its parent of that name; the
    // parent's test is the next step's own, so one more step of the first test covers both.
    std::string folder = start;
    for (int i = 0; i <= kHubSteps; ++i) {
        std::string parent, candidate;
        // The parent equals the folder at "/" and at ".", where no further step is possible.
        if (!dirname_copy(&parent, kPathBytes, folder) || parent == folder)
            return 0;
        // For "/hub/releases" the parent is "/hub" and the candidate "/hub/src/current". Case is
        // ignored, and the candidate must still pass the project-root test.
        if (strcasecmp(std::string(last_component(folder)).c_str(), kHubReleases) == 0 &&
            join_path(&candidate, kPathBytes, parent, kHubProject) && try_root(candidate))
            return 1;
        folder = std::move(parent);
    }
    return 0;
}

// Writes out only when a file is found. The name is tried as it stands first, so a file in the
// current folder wins over one of the same name in the project root.
int absolutize_existing_file(std::string* out, const char* name)
{
    if (!present(name))
        return 0;
    const auto full = [out](const std::string& path) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        *out = ec ? path : absolute.lexically_normal().string();
        return 1;
    };
    if (is_file(name))
        return full(name);
    // A second character ':' marks a drive letter. Reading it is within bounds, since the name has
    // at least one character before its terminator.
    const bool relative = !is_separator(name[0]) && !(name[1] == ':');
    std::string joined;
    if (relative && !g_project_root.empty() && join_path(&joined, kPathBytes, g_project_root, name) && is_file(joined))
        return full(joined);
    return 0;
}

int corvane_codegen_host_sources_missing(const CodegenConfig* config)
{
    // Without these two fields the check does not apply and reports nothing missing.
    if (config == nullptr || !present(config->runtime_folder) || !present(config->product_name))
        return 0;
    // Must come before the search, because the project-root test takes its file names from here.
    g_cfg = config;
    if (g_project_root.empty()) {
        const char* env = std::getenv(or_default(config->project_root_env, kDefaultRootEnv));
        std::error_code ec;
        const std::string here = fs::current_path(ec).string();
        const std::string program = platform::program_folder(nullptr).string();
        // Evaluated left to right and stopped at the first success, as try_root adopts the folder
        // it accepts. The environment variable must name the root itself; its parents are not
        // searched.
        const bool found = (present(env) && try_root(env)) || walk_up_for_project_root(here.c_str()) ||
                           try_tidewell_src_current(here.c_str()) || walk_up_for_project_root(program.c_str()) ||
                           try_tidewell_src_current(program.c_str());
        if (!found)
            return 0;
    }
    // The game's own dispatch source is required, while either one of the two BIOS sources is
    // enough.
    if (!joined_is_file(g_project_root, or_default(config->dispatch_source, kDefaultDispatchSource)))
        return 1;
    for (const char* bios : kBiosDispatchSources)
        if (joined_is_file(g_project_root, bios))
            return 0;
    return 1;
}

const std::string& codegen_project_root() { return g_project_root; }

void codegen_host_test_reset()
{
    g_project_root.clear();
    g_cfg = nullptr;
}

std::string codegen_read_line_file(const fs::path& path)
{
    // Binary mode may leave the '\r' of a CRLF line in place; the trimming below removes it.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    // Cut before trimming, so that blanks left at the cut are removed as well.
    if (line.size() > kMaxLine)
        line.resize(kMaxLine);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

void codegen_write_relaunch_sidecars(const fs::path& program, const std::string& disc)
{
    if (program.empty())
        return;
    if (!disc.empty())
        write_sidecars(program, kDiscCfg, disc);
    // Read before bios.cfg is rewritten below, since the current folder is also one of the places
    // written to.
    std::string bios = codegen_read_line_file(kBiosCfg);
    if (bios.empty() && !g_project_root.empty())
        bios = codegen_read_line_file(fs::path(g_project_root) / kBiosCfg);
    std::string full;
    // An empty line or a path whose file has gone fails here, and no bios.cfg is written.
    if (absolutize_existing_file(&full, bios.c_str()))
        write_sidecars(program, kBiosCfg, full);
}

int corvane_codegen_host_relaunch(const char* disc_path, int32_t (*relaunch_exe)(char* buf, size_t size),
                                  CodegenStartProgram start)
{
    char program[kLauncherPathBytes] = {};
    if (relaunch_exe == nullptr || !relaunch_exe(program, sizeof program) || program[0] == '\0') {
        std::fprintf(stderr, "corvane-codegen: relaunch requested but no path\n");
        return 1;
    }
    // Has to precede the start, which does not come back when it succeeds; the new program finds
    // its disc and BIOS in these files.
    codegen_write_relaunch_sidecars(program, disc_path != nullptr ? disc_path : "");
    std::fprintf(stderr, "corvane-codegen: relaunching %s\n", program);
    std::error_code ec;
    const std::string folder = !g_project_root.empty() ? g_project_root : fs::current_path(ec).string();
    // Buffered output would be lost once another program takes this one's place.
    std::fflush(stdout);
    std::fflush(stderr);
    // Returning at all means the start failed, so what follows is the error path.
    start(program, folder);
    std::fprintf(stderr, "corvane-codegen: CreateProcess failed\n");
    return 1;
}
