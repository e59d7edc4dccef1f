#include "launcher/binds/bind_store_file.h"

#include <fstream>

#include "platform/atomic_file.h"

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

bool bind_store_write_lines(const char* path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    std::string error;
    return platform::write_file_atomic(path, text, &error);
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
    BindStoreLine out;
    const std::string_view line = bind_store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return out;
    if (line[0] == '[') {
        out.kind = BindStoreLineKind::kSection;
        out.section = line.substr(1, line.find(']') - 1);
        return out;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return out;
    out.kind = BindStoreLineKind::kEntry;
    out.key = bind_store_trim(line.substr(0, eq));
    out.value = bind_store_trim(line.substr(eq + 1));
    return out;
}
