/*
 * Reads and edits "key = value" entries in a named section of an INI file. A write loads the whole
 * file as lines, applies the entries one after another to that list, and replaces the file once at
 * the end, so other lines and comments keep their order. A read walks the same kind of line list
 * and collects what stands under a matching header. Both share one header test and a name
 * comparison that ignores letter case.
 */
#include "launcher/launcher_ini.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace {

constexpr size_t kLineLimit = 767;

// Folds A to Z only, so matching does not depend on the locale; other bytes must be equal.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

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
    // The line must have passed is_header, since substr(1) throws on an empty view. "[Video] x"
    // yields "Video"; blanks inside the brackets count as part of the name.
    std::string_view name = skip_blanks(line).substr(1);
    const size_t close = name.find(']');
    if (close != std::string_view::npos)
        name = name.substr(0, close);
    return launcher_ini_key_is(name, section);
}

// "key =" with the key's letters in any case, also behind a "#".
bool assigns(std::string_view line, std::string_view key)
{
    std::string_view rest = skip_blanks(line);
    if (rest.starts_with('#'))
        rest = skip_blanks(rest.substr(1));
    if (rest.size() < key.size() || !launcher_ini_key_is(rest.substr(0, key.size()), key))
        return false;
    // Requiring the "=" right after the key keeps "vol" from matching "volume = 3".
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
        // For "a" plus a newline, start reaches the size and the loop ends with one line, so a
        // final newline adds no empty one.
        start = end + 1;
    }
    return lines;
}

bool blank(std::string_view line) { return skip_blanks(line).empty(); }

}  // namespace

bool launcher_ini_key_is(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
    return true;
}

namespace {

// Sets one entry in the section of the lines (the section made when missing).
void set_entry(std::vector<std::string>& lines, const char* section, const LauncherIniEntry& e)
{
    std::string entry = e.key + " = " + e.value;
    if (entry.size() > kLineLimit)
        entry.resize(kLineLimit);
    // The list's size stands for "not found"; the first header that matches is used.
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size() && first == lines.size(); ++i)
        if (is_header(lines[i]) && header_names(lines[i], section))
            first = i;
    if (first == lines.size()) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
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
    // A new key goes below the section's last line that is not blank, so the blank lines before
    // the next header keep separating the sections. In an empty section it lands right under the
    // header.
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
    // With a local string in place of a null pointer, the code below can write its reason without
    // testing.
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
    // Each line gets a plain newline, the last one too; a file with CRLF line ends comes out with
    // LF.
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
    // A null value writes the key with nothing after the "="; it does not remove the entry.
    return launcher_ini_kv_write_all(path, section, {{key, value ? value : ""}}, error);
}

bool launcher_ini_kv_read(const char* path, const char* section, std::vector<LauncherIniEntry>* entries)
{
    std::string bytes;
    if (path == nullptr || !platform::read_text_file(path, &bytes, nullptr, nullptr))
        return false;
    bool in_section = false;
    for (const std::string& raw : split_lines(bytes)) {
        const std::string_view line = trim_end(skip_blanks(raw));
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with('[')) {
            // Decided anew at each header, so a section that appears twice gives the entries of
            // both places, in file order and with repeated keys kept.
            in_section = header_names(line, section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos)
            continue;
        std::string_view value = skip_blanks(line.substr(eq + 1));
        // A "#" ends the value wherever it stands: "size = 10 # big" gives "10".
        value = trim_end(value.substr(0, value.find('#')));
        entries->push_back({std::string(trim_end(line.substr(0, eq))), std::string(value)});
    }
    return true;
}
