/*
 * Holds the handheld's eight key codes in one static array and mirrors them to a text file. The
 * first get, set or reset loads the array through ensure, unless init has already run; after that
 * the path decides just where edits are written. A set or reset changes the array first and then
 * has write_all put every action back into the file, both steps run through bind_store_edit. Lines
 * that assign no known action pass through a rewrite untouched.
 */
#include "launcher/binds/gb_binds.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/bind_store_file.h"

namespace {

constexpr const char* kGbActionName[kGbActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int32_t kGbDefaults[kGbActions] = {82, 81, 80, 79, 29, 27, 40, 42};
constexpr std::string_view kKeyPrefix = "key:";

// Indexed by action, in the order of kGbActionName. Zero means the action has no key; it starts
// with the same values as kGbDefaults.
std::array<int32_t, kGbActions> s_binds = {82, 81, 80, 79, 29, 27, 40, 42};
bool s_init = false;

std::string key_of(int action) { return "keyboard." + std::string(kGbActionName[action]) + ".0"; }

std::string_view skip_blanks(std::string_view s)
{
    const size_t n = s.find_first_not_of(" \t");
    return n == std::string_view::npos ? std::string_view() : s.substr(n);
}

std::string_view trim(std::string_view s)
{
    s = skip_blanks(s);
    const size_t n = s.find_last_not_of(" \t\r\n");
    return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

// The action a line assigns ("key =" after leading blanks), or -1.
int action_of(std::string_view line, std::string_view* value)
{
    line = skip_blanks(line);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return -1;
    // Both sides of the '=' are trimmed, so "  keyboard.a.0 = key:29" gives action 4 and the value
    // "key:29". The key itself must match exactly, including case.
    const std::string_view key = trim(line.substr(0, eq));
    for (int a = 0; a < kGbActions; ++a)
        if (key == key_of(a)) {
            *value = trim(line.substr(eq + 1));
            return a;
        }
    return -1;
}

// A code of zero or less is written as "none", which init reads back as 0. Action 4 with code 29
// becomes "keyboard.a.0=key:29".
std::string entry(int action)
{
    return key_of(action) + (s_binds[action] > 0 ? "=key:" + std::to_string(s_binds[action]) : "=none");
}

// Writes every action's line into the file, in place where the file has one. Without a path
// nothing is written and that counts as saved.
bool write_all(const char* path, std::string* error)
{
    if (path == nullptr || path[0] == '\0')
        return true;
    return bind_store_rewrite_lines(path, [](std::vector<std::string>& lines) {
        for (int a = 0; a < kGbActions; ++a) {
            bool replaced = false;
            for (std::string& line : lines) {
                std::string_view value;
                if (!replaced && action_of(line, &value) == a) {
                    line = entry(a);
                    replaced = true;
                }
            }
            if (!replaced)
                lines.push_back(entry(a));
        }
    }, error);
}

// Loads once per process: a later call with another path does not reload, so switching files needs
// an explicit init.
void ensure(const char* path)
{
    if (!s_init)
        kui_gb_binds_init(path);
}

}  // namespace

void kui_gb_binds_init(const char* path)
{
    // Defaults go in before the file is read, so an action the file does not mention keeps its
    // default, and a repeated init leaves nothing over from the previous load.
    std::copy(std::begin(kGbDefaults), std::end(kGbDefaults), s_binds.begin());
    s_init = true;
    if (path == nullptr || path[0] == '\0')
        return;
    for (const std::string& raw : bind_store_read_lines(path)) {
        const std::string_view line = skip_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        std::string_view value;
        const int a = action_of(line, &value);
        if (a < 0)
            continue;
        if (value == "none") {
            s_binds[a] = 0;
        } else if (value.starts_with(kKeyPrefix)) {
            // std::stoi throws when there is no number or it does not fit an int. The catch drops
            // that one line, so the action keeps the code it had and the remaining lines are still
            // read.
            try {
                s_binds[a] = std::stoi(std::string(value.substr(kKeyPrefix.size())));
            } catch (...) {
            }
        }
    }
}

int32_t kui_gb_binds_get(const char* path, int action)
{
    ensure(path);
    return action >= 0 && action < kGbActions ? s_binds[action] : 0;
}

bool kui_gb_binds_set(const char* path, int action, int32_t code, std::string* error)
{
    ensure(path);
    if (action < 0 || action >= kGbActions)
        return true;
    return bind_store_edit(s_binds, [&] { s_binds[action] = code; }, [&] { return write_all(path, error); });
}

bool kui_gb_binds_reset(const char* path, std::string* error)
{
    ensure(path);
    return bind_store_edit(s_binds, [] { std::copy(std::begin(kGbDefaults), std::end(kGbDefaults), s_binds.begin()); },
                           [&] { return write_all(path, error); });
}
