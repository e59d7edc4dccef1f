// The text-file plumbing the sibling consoles' bind stores share: a file read as its lines, lines
// written back whole through a temporary file, and one INI-style line taken apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The file's lines without their line ends (a "\r" before the "\n" goes too); none when it cannot be read.
std::vector<std::string> bind_store_read_lines(const char* path);
// Writes the lines, each ended by "\n", over the file through a temporary file and a rename.
bool bind_store_write_lines(const char* path, const std::vector<std::string>& lines);

// Blanks, tabs and line ends cut from both sides.
std::string_view bind_store_trim(std::string_view s);

enum class BindStoreLineKind { kOther, kSection, kEntry };

// A trimmed line: "[name]" (a missing "]" takes the rest of the line), "key = value" with both
// sides trimmed, or anything else (blank, "#" or ";" comment, no "=").
struct BindStoreLine {
    BindStoreLineKind kind = BindStoreLineKind::kOther;
    std::string_view section;
    std::string_view key;
    std::string_view value;
};
BindStoreLine bind_store_parse_line(std::string_view raw);
