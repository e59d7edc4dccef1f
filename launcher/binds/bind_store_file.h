// The text-file plumbing the sibling consoles' bind stores share: a file read as its lines, an edit
// of its lines written back whole through a temporary file, and one INI-style line taken apart.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The file's lines without their line ends (a "\r" before the "\n" goes too); none when it cannot be read.
std::vector<std::string> bind_store_read_lines(const char* path);
// Reads the file's lines (none when it is missing), lets `edit` change them and writes them, each
// ended by "\n", over the file through a temporary file and a rename. A file that is there but cannot
// be read is left as it is. False, with why in *error (when given), when nothing was written.
bool bind_store_rewrite_lines(const char* path, const std::function<void(std::vector<std::string>&)>& edit,
                              std::string* error);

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

// Runs an edit of a store's tables and saves them; when the save fails, the tables from before the
// edit are put back, so the store keeps showing what its file holds. `State` is copyable.
template <class State, class Edit, class Save>
bool bind_store_edit(State& state, Edit&& edit, Save&& save)
{
    const State before = state;
    edit();
    if (save())
        return true;
    state = before;
    return false;
}
