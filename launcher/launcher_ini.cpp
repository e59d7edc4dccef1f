#include "launcher/launcher_ini.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "platform/file_read.h"
#include "launcher/model/launcher_model.h"
#include "platform/atomic_file.h"
#include "platform/sdl_shim.h"

namespace {

constexpr size_t kLineLimit = 767;
constexpr size_t kValueLimit = 63;
constexpr const char* kKeyMapSection = "KeyMap";
constexpr const char* kUnboundLabel = "(unbound)";

constexpr const char* kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",   "Reset",         "Pause",         "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",     "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",  "SolarLive",     "Rewind",        "SaveStateMenu"};
constexpr const char* kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8", "F7"};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}

std::string_view skip_blanks(std::string_view s)
{
    const size_t n = s.find_first_not_of(" \t");
    return n == std::string_view::npos ? std::string_view() : s.substr(n);
}

std::string_view trim_end(std::string_view s)
{
    const size_t n = s.find_last_not_of(" \t\r\n\f\v");
    return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

bool is_header(std::string_view line) { return skip_blanks(line).starts_with('['); }

bool header_names(std::string_view line, std::string_view section)
{
    std::string_view name = skip_blanks(line).substr(1);
    const size_t close = name.find(']');
    if (close != std::string_view::npos)
        name = name.substr(0, close);
    return equal_ci(name, section);
}

// "key =" with the key's letters in any case, also behind a "#".
bool assigns(std::string_view line, std::string_view key)
{
    std::string_view rest = skip_blanks(line);
    if (rest.starts_with('#'))
        rest = skip_blanks(rest.substr(1));
    if (rest.size() < key.size() || !equal_ci(rest.substr(0, key.size()), key))
        return false;
    return skip_blanks(rest.substr(key.size())).starts_with('=');
}

std::vector<std::string> split_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool blank(std::string_view line) { return skip_blanks(line).empty(); }

}  // namespace

namespace {

// Sets one entry in the section of the lines (the section made when missing).
void set_entry(std::vector<std::string>& lines, const char* section, const LauncherIniEntry& e)
{
    std::string entry = e.key + " = " + e.value;
    if (entry.size() > kLineLimit)
        entry.resize(kLineLimit);
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size() && first == lines.size(); ++i)
        if (is_header(lines[i]) && header_names(lines[i], section))
            first = i;
    if (first == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
        return;
    }
    size_t end = first + 1;
    while (end < lines.size() && !is_header(lines[end]))
        ++end;
    for (size_t i = first + 1; i < end; ++i)
        if (assigns(lines[i], e.key)) {
            lines[i] = entry;
            return;
        }
    size_t at = first + 1;
    for (size_t i = first + 1; i < end; ++i)
        if (!blank(lines[i]))
            at = i + 1;
    lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
}

}  // namespace

bool launcher_ini_kv_write_all(const char* path, const char* section, const std::vector<LauncherIniEntry>& entries,
                               std::string* error)
{
    std::string why;
    if (error == nullptr)
        error = &why;
    if (path == nullptr || path[0] == '\0' || section == nullptr) {
        *error = "no file or key is named";
        return false;
    }
    std::string bytes;
    if (!platform::read_text_file(path, &bytes, nullptr, &why)) {
        *error = "it cannot be read (" + why + ")";
        return false;
    }
    std::vector<std::string> lines = split_lines(bytes);
    for (const LauncherIniEntry& e : entries)
        set_entry(lines, section, e);
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return platform::write_file_atomic(path, out, error);
}

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error)
{
    if (key == nullptr) {
        if (error != nullptr)
            *error = "no file or key is named";
        return false;
    }
    return launcher_ini_kv_write_all(path, section, {{key, value ? value : ""}}, error);
}

const char* launcher_hotkey_key(int index)
{
    return index >= 0 && index < kLauncherHotkeyCount ? kHotkeyKey[index] : nullptr;
}

void launcher_hotkey_value(int32_t key, uint16_t modifiers, char* out, int size)
{
    const char* name = key != 0 ? platform::sdl_key_name(key) : "";
    std::string value;
    if (name && name[0]) {
        if (modifiers & platform::kSdlModCtrl)
            value += "Ctrl+";
        if (modifiers & platform::kSdlModAlt)
            value += "Alt+";
        if (modifiers & platform::kSdlModShift)
            value += "Shift+";
        value += name;
    }
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    launcher_copy_text(out, size_t(size), value.c_str());
}

bool launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t key, uint16_t modifiers)
{
    if (index < 0 || index >= kLauncherHotkeyCount)
        return true;
    char value[kValueLimit + 1];
    launcher_hotkey_value(key, modifiers, value, sizeof value);
    if (m == nullptr)
        return true;
    std::string error;
    if (m->config_ini_path && !launcher_ini_kv_write(m->config_ini_path, kKeyMapSection, kHotkeyKey[index], value, &error)) {
        // The label keeps what the file still says, so the page never shows a hotkey the game will not use.
        launcher_note_bind_failure(m, m->config_ini_path, error);
        return false;
    }
    m->bind_message[0] = '\0';
    launcher_copy_text(m->hotkey_text[index], kLauncherBindTextBytes, value[0] ? value : kUnboundLabel);
    return true;
}

void launcher_binds_load_hotkey_labels(LauncherModel* m, const char* path)
{
    if (m == nullptr)
        return;
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        launcher_copy_text(m->hotkey_text[i], kLauncherBindTextBytes, kHotkeyDef[i]);
    std::string bytes;
    if (path == nullptr || !platform::read_text_file(path, &bytes, nullptr, nullptr))
        return;
    bool in_section = false;
    for (const std::string& raw : split_lines(bytes)) {
        const std::string_view line = trim_end(skip_blanks(raw));
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with('[')) {
            in_section = header_names(line, kKeyMapSection);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos)
            continue;
        const std::string_view key = trim_end(line.substr(0, eq));
        std::string_view value = skip_blanks(line.substr(eq + 1));
        value = trim_end(value.substr(0, value.find('#')));
        for (int i = 0; i < kLauncherHotkeyCount; ++i)
            if (equal_ci(key, kHotkeyKey[i]))
                launcher_copy_text(m->hotkey_text[i], kLauncherBindTextBytes, std::string(value).c_str());
    }
}
