/*
 * Reads and rewrites line-based text files and takes INI-style lines apart. A rewrite loads the
 * whole text, lets the caller edit its lines, then replaces the file in one atomic write.
 */
#include "launcher/binds/bind_store_file.h"

#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/file_read.h"

std::vector<std::string> bind_store_read_lines(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool bind_store_rewrite_lines(const char* path, const std::function<void(std::vector<std::string>&)>& edit,
                              std::string* error)
{
    std::string old_text, why;
    // Stops before the edit runs, so a failed read cannot replace the file with an empty one.
    if (!platform::read_text_file(path, &old_text, nullptr, &why)) {
        if (error != nullptr)
            *error = why + "; it is left as it is";
        return false;
    }
    std::vector<std::string> lines;
    std::istringstream in(old_text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    edit(lines);
    // Every line gets a "\n", so CRLF files become LF and a last line without an end gains one.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return platform::write_file_atomic(path, text, error);
}

std::string_view bind_store_trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

BindStoreLine bind_store_parse_line(std::string_view raw)
{
    // The views point into the caller's text, which must outlive the result.
    BindStoreLine out;
    const std::string_view line = bind_store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return out;
    if (line[0] == '[') {
        out.kind = BindStoreLineKind::kSection;
        // For "[pad]" the bracket is at 4, giving 3 characters; without one the count is huge and
        // substr clamps it.
        out.section = line.substr(1, line.find(']') - 1);
        return out;
    }
    // Splits at the first "=", so "a = b=c" gives "b=c" as the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return out;
    out.kind = BindStoreLineKind::kEntry;
    out.key = bind_store_trim(line.substr(0, eq));
    out.value = bind_store_trim(line.substr(eq + 1));
    return out;
}
