/*
 * Sets one boolean in the [controller] table by editing the text of the file instead of parsing
 * and writing TOML. The text is read whole, split into lines, and searched for the table header
 * and then for the key inside that table. The key's line is replaced, or a new line or table is
 * added, and the result goes to replace_text_file().
 */
#include "config/controller_rewrite.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/replace_file.h"

namespace CorvaneV4 {

namespace {

constexpr std::string_view kTableName = "controller";

// A missing file counts as empty. A file that exists but cannot be read whole gives no text: it is
// never replaced by one that holds only the table, which would lose everything else in it.
std::optional<std::string> read_text(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, because a missing file can set ec as well and must still count as empty.
    if (status.type() == std::filesystem::file_type::not_found)
        return std::string();
    if (ec || !std::filesystem::is_regular_file(status))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// The line after its leading blanks and tabs.
std::string_view trimmed_start(std::string_view line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// Also matches [[name]] headers, so an array of tables ends the table before it.
bool is_header(std::string_view line) { return trimmed_start(line).starts_with('['); }

bool is_controller_header(std::string_view line)
{
    if (!is_header(line))
        return false;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    // Text after the bracket is ignored, so "[controller] # pad" matches. "[controller.x]" and
    // "[[controller]]" do not.
    return close != std::string_view::npos && close > open && line.substr(open + 1, close - open - 1) == kTableName;
}

bool is_key_line(std::string_view line, std::string_view key)
{
    const std::string_view body = trimmed_start(line);
    if (!body.starts_with(key))
        return false;
    const std::string_view rest = body.substr(key.size());
    // Requiring the equals sign keeps key "dead" from matching the line "deadzone = 1".
    return rest.starts_with(" =") || rest.starts_with("=");
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    // A final newline adds no empty last line: "a\nb\n" and "a\nb" both give a, b. The caller
    // therefore has to remember that newline itself.
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, std::string_view key, bool value)
{
    if (key.empty())
        return false;
    const std::optional<std::string> read = read_text(path);
    if (!read)
        return false;
    const std::string& text = *read;
    const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");
    const bool ended_with_newline = !text.empty() && text.back() == '\n';

    std::vector<std::string> lines = split_lines(text);
    size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header]))
        ++header;

    std::string out;
    // Without the table the old text is kept byte for byte, and the table is appended after a
    // blank line.
    if (header == lines.size()) {
        out = text;
        if (!out.empty() && !ended_with_newline)
            out += '\n';
        out += "\n[" + std::string(kTableName) + "]\n" + new_line + "\n";
    } else {
        size_t table_end = header + 1;
        while (table_end < lines.size() && !is_header(lines[table_end]))
            ++table_end;
        // table_end doubles as "key not found". last_filled follows the last line that is not
        // blank, comments included, so a new key lands above the blank lines before the next
        // table. With the header at 4, keys at 5 and 6 and a blank at 7, it is inserted at 7.
        size_t key_line = table_end;
        size_t last_filled = header;
        for (size_t i = header + 1; i < table_end; ++i) {
            const std::string_view body = trimmed_start(lines[i]);
            if (body.empty())
                continue;
            last_filled = i;
            // The first matching line wins; later ones are left alone.
            if (key_line == table_end && !body.starts_with('#') && is_key_line(lines[i], key))
                key_line = i;
        }
        if (key_line != table_end)
            lines[key_line] = new_line;
        else
            lines.insert(lines.begin() + std::ptrdiff_t(last_filled + 1), new_line);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i != 0)
                out += '\n';
            out += lines[i];
        }
        if (ended_with_newline)
            out += '\n';
    }
    return replace_text_file(path, out);
}

}  // namespace CorvaneV4
