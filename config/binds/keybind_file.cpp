/*
 * Turns keybind tables into text lines such as "cross = X, Mouse1" and back. Reading and merging
 * share one line parser, so a merge judges a line by the same codes a read takes from it. The
 * KeybindLayout passed in picks the table columns, so one pair of tables needs the same layout in
 * every call. Saving reads the old file first, then merges into it or builds fresh text, and hands
 * the result to an atomic write.
 */
#include "config/binds/keybind_file.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/sdl_shim.h"

namespace {

constexpr size_t kLineLimit = 255;
constexpr size_t kAliasLimit = 31;
constexpr int kNameWidth = 9;

// The inputs whose lines show that a file binds this console (face, L1/R1 and stick inputs).
constexpr const char* kCountedInputs[] = {"triangle", "circle",   "cross",  "square",  "l1",      "r1",   "ls_up",
                                          "ls_down",  "ls_left",  "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

struct Alias {
    const char* name;
    int32_t code;
};
// Known to every reader.
constexpr Alias kKeyboardAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},   {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42},
};
// Known to both readers of this console's keyboard binds.
constexpr Alias kPadReaderAliases[] = {{"lalt", 226},         {"ralt", 230},         {"none", 0},
                                       {"lmb", 513},          {"mmb", 514},          {"rmb", 515},
                                       {"mouse left", 513},   {"mouse middle", 514}, {"mouse right", 515},
                                       {"mouse x1", 516},     {"mouse x2", 517}};

// Leaves *code alone when nothing matches, so a caller can preset it to kKeyUnbound. The tables
// hold lower-case names, so the key must be lowered first.
template <size_t N>
bool look_up(const Alias (&table)[N], const std::string& key, int32_t* code)
{
    for (const Alias& a : table)
        if (key == a.name) {
            *code = a.code;
            return true;
        }
    return false;
}

std::string_view trim(std::string_view s)
{
    // The set includes the carriage return because getline strips only the newline from a CRLF
    // line end.
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

int runtime_index_of(const std::string& name)
{
    for (int i = 0; i < kKeybindInputs; ++i)
        if (name == kRuntimeInputOrder[i].name)
            return i;
    return -1;
}

bool counted(const std::string& name)
{
    for (const char* c : kCountedInputs)
        if (name == c)
            return true;
    return false;
}

// The player a section header selects (1..5), or 0.
int section_player(std::string_view line)
{
    // Text after the bracket is ignored and a missing bracket is accepted: "[player3] left" and
    // "[player3" both leave the 7 characters "player3" and give 3. Case matters, and "[player6]"
    // gives 0.
    const size_t end = line.find(']');
    const std::string_view name = line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    if (name.size() != 7 || name.substr(0, 6) != "player" || name[6] < '1' || name[6] > '0' + kKeybindPlayers)
        return 0;
    return name[6] - '0';
}

// One binding line taken apart: its input (runtime index) and the codes its value names.
struct Entry {
    int input = -1;
    int32_t primary = kKeyUnbound;
    int32_t alternate = kKeyUnbound;
};

// Reads a trimmed line of a player section; input -1 when the line binds nothing.
Entry parse_entry(std::string_view line)
{
    Entry e;
    // Splits at the first '=', so the value may itself be "=", the name of that key.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return e;
    e.input = runtime_index_of(lower(trim(line.substr(0, eq))));
    if (e.input < 0)
        return e;
    const std::string_view value = trim(line.substr(eq + 1));
    // Without a comma the whole value is the first name and the second stays empty, which means
    // unbound. An unknown word also gives kKeyUnbound while input stays valid, so "cross = foo"
    // unbinds cross instead of being skipped.
    const size_t comma = value.find(',');
    const std::string first(trim(value.substr(0, comma)));
    const std::string second = comma == std::string_view::npos ? std::string() : std::string(trim(value.substr(comma + 1)));
    e.primary = keybind_code_from_name(first.c_str(), KeyNames::kPadBinds);
    e.alternate = keybind_code_from_name(second.c_str(), KeyNames::kPadBinds);
    return e;
}

// A line as the reader sees it: cut to the line limit and trimmed.
std::string_view reader_view(const std::string& raw)
{
    return trim(std::string_view(raw).substr(0, kLineLimit));
}

bool is_comment(std::string_view line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

std::string format_entry(int input, int32_t primary, int32_t alternate)
{
    char line[kLineLimit + 1];
    // Input 4 with codes 27 and 513 gives "cross     = X, Mouse1", the name padded to 9. A primary
    // of "None" is still written ahead of an alternate, because the reader tells the two apart by
    // their side of the comma.
    const std::string first = keybind_code_name(primary);
    if (alternate != kKeyUnbound)
        std::snprintf(line, sizeof line, "%-*s = %s, %s", kNameWidth, kRuntimeInputOrder[input].name, first.c_str(),
                      keybind_code_name(alternate).c_str());
    else
        std::snprintf(line, sizeof line, "%-*s = %s", kNameWidth, kRuntimeInputOrder[input].name, first.c_str());
    return line;
}

std::string section_header(int player)
{
    char line[16];
    std::snprintf(line, sizeof line, "[player%d]", player);
    return line;
}

}  // namespace

int32_t keybind_code_from_name(const char* name, KeyNames names)
{
    if (name == nullptr || name[0] == '\0')
        return kKeyUnbound;
    // SDL's own names come first, so an alias counts only for a word SDL does not know.
    const int32_t scancode = platform::sdl_scancode_from_name(name);
    if (scancode > 0)
        return scancode;
    const std::string key = lower(std::string_view(name).substr(0, kAliasLimit));
    int32_t code = kKeyUnbound;
    // kKeyboardOnly returns here even without a match, with code still kKeyUnbound, so the pad
    // aliases and mouse names below stay out of its reach.
    if (look_up(kKeyboardAliases, key, &code) || names == KeyNames::kKeyboardOnly)
        return code;
    if (look_up(kPadReaderAliases, key, &code))
        return code;
    // "Mouse2" gives 513 + ('2' - '1') = 514. The size test has to come before key[5] is read.
    if (key.size() == 6 && key.starts_with("mouse") && key[5] >= '1' && key[5] <= '5')
        return kKeyMouseFirst + (key[5] - '1');
    return kKeyUnbound;
}

std::string keybind_code_name(int32_t code)
{
    if (code >= kKeyMouseFirst && code <= kKeyMouseLast)
        return "Mouse" + std::to_string(code - kKeyMouseFirst + 1);
    const char* name = code > 0 && code <= kKeyScancodeLast ? platform::sdl_scancode_name(code) : "";
    return name && name[0] ? name : "None";
}

int keybind_read(std::istream& in, const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate)
{
    // Only inputs that have a line are stored; the others keep what the caller's tables held. When
    // an input appears twice the later line wins, yet both are counted.
    int counted_lines = 0;
    int player = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string_view line = reader_view(raw);
        if (is_comment(line))
            continue;
        if (line[0] == '[') {
            // A header that names no player sets 0, so its lines are skipped until the next player
            // header, as are lines before the first one.
            player = section_player(line);
            continue;
        }
        const Entry e = player != 0 ? parse_entry(line) : Entry{};
        if (e.input < 0)
            continue;
        // Under the launcher layout, square is runtime input 6 but belongs in column 7.
        const int slot = layout.slot_of[e.input];
        primary[player - 1][slot] = e.primary;
        alternate[player - 1][slot] = e.alternate;
        if (counted(kRuntimeInputOrder[e.input].name))
            ++counted_lines;
    }
    return counted_lines;
}

std::string keybind_text(const char* const* header, int header_lines, const KeybindLayout& layout,
                         const KeybindTable primary, const KeybindTable alternate)
{
    std::string text;
    for (int i = 0; i < header_lines; ++i)
        text += std::string(header[i]) + "\n";
    text += "\n";
    for (int p = 0; p < kKeybindPlayers; ++p) {
        text += section_header(p + 1) + "\n";
        for (int input : layout.write_order) {
            const int slot = layout.slot_of[input];
            text += format_entry(input, primary[p][slot], alternate[p][slot]) + "\n";
        }
        text += "\n";
    }
    return text;
}

std::string keybind_merge(const std::string& existing, const KeybindLayout& layout, const KeybindTable primary,
                          const KeybindTable alternate)
{
    std::vector<std::string> lines;
    std::istringstream in(existing);
    for (std::string raw; std::getline(in, raw);)
        lines.push_back(raw);

    bool has_line[kKeybindPlayers][kKeybindInputs] = {};
    // Left unset here, so an element may be read only when has_section is true for that player.
    size_t section_end[kKeybindPlayers];  // after the last line that holds anything, in the player's last section
    bool has_section[kKeybindPlayers] = {};
    int player = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = reader_view(lines[i]);
        if (!line.empty() && line[0] == '[') {
            player = section_player(line);
            if (player != 0) {
                has_section[player - 1] = true;
                section_end[player - 1] = i + 1;
            }
            continue;
        }
        if (player == 0)
            continue;
        // Comments move the end but blank lines do not, so additions land before the gap that
        // closes a section. With a header at 0, a bind at 1 and a blank at 2, the end is 2 and new
        // lines go in ahead of the blank.
        if (!line.empty())
            section_end[player - 1] = i + 1;
        const Entry e = is_comment(line) ? Entry{} : parse_entry(line);
        if (e.input < 0)
            continue;
        const int p = player - 1, slot = layout.slot_of[e.input];
        // Marked per player, not per section, so an input found in any of a player's repeated
        // sections is not added again.
        has_line[p][e.input] = true;
        // Each duplicate that differs is rewritten, so the last one, which the reader obeys,
        // agrees with the tables. The assignment invalidates the view in line, so nothing after it
        // may use that view.
        if (e.primary != primary[p][slot] || e.alternate != alternate[p][slot])
            lines[i] = format_entry(e.input, primary[p][slot], alternate[p][slot]);
    }

    // Lines to add after line i (players with a section) and at the end (players without one).
    std::vector<std::vector<std::string>> added(lines.size() + 1);
    std::vector<std::string> tail;
    for (int p = 0; p < kKeybindPlayers; ++p) {
        std::vector<std::string> missing;
        for (int input : layout.write_order)
            if (!has_line[p][input])
                missing.push_back(format_entry(input, primary[p][layout.slot_of[input]],
                                               alternate[p][layout.slot_of[input]]));
        if (has_section[p]) {
            // The index can equal lines.size() when the section runs to the end of the file, which
            // is why added has one element more than lines.
            added[section_end[p]].insert(added[section_end[p]].end(), missing.begin(), missing.end());
            continue;
        }
        // A new section gets one blank line before it unless one is already there: the section
        // added before it ends in a blank, and an empty file needs none.
        const bool after_blank = !tail.empty() ? tail.back().empty() : lines.empty() || reader_view(lines.back()).empty();
        if (!after_blank)
            tail.emplace_back();
        tail.push_back(section_header(p + 1));
        tail.insert(tail.end(), missing.begin(), missing.end());
        tail.emplace_back();
    }

    std::string text;
    // Additions at i go out before line i, and the last round has additions only. Each line gets a
    // newline, even if the old file ended without one.
    for (size_t i = 0; i <= lines.size(); ++i) {
        for (const std::string& line : added[i])
            text += line + "\n";
        if (i < lines.size())
            text += lines[i] + "\n";
    }
    for (const std::string& line : tail)
        text += line + "\n";
    return text;
}

bool keybind_save(const char* path, const char* const* header, int header_lines, const KeybindLayout& layout,
                  const KeybindTable primary, const KeybindTable alternate, std::string* error)
{
    std::string existing, why;
    bool exists = false;
    // Stops before any write, since treating an unreadable file as absent would replace the
    // player's binds with fresh text.
    if (!platform::read_text_file(path, &existing, &exists, &why)) {
        if (error != nullptr)
            *error = "it cannot be read (" + why + ")";
        return false;
    }
    // An existing but empty file counts as new and gets the header too.
    const std::string text = exists && !existing.empty() ? keybind_merge(existing, layout, primary, alternate)
                                    : keybind_text(header, header_lines, layout, primary, alternate);
    return platform::write_file_atomic(path, text, error != nullptr ? error : &why);
}

void keybind_defaults(const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate)
{
    for (int p = 0; p < kKeybindPlayers; ++p)
        for (int i = 0; i < kKeybindInputs; ++i) {
            primary[p][layout.slot_of[i]] = kRuntimeInputOrder[i].default_code;
            alternate[p][layout.slot_of[i]] = kKeyUnbound;
        }
}

void keybind_refill_empty_players(const KeybindLayout& layout, KeybindTable primary)
{
    for (int p = 0; p < kKeybindPlayers; ++p) {
        // The test covers all columns, so it can index them directly, while the refill must go
        // through slot_of. Alternates are not looked at: a player with only alternates bound also
        // gets the default primaries.
        bool empty = true;
        for (int i = 0; i < kKeybindInputs; ++i)
            empty = empty && primary[p][i] == kKeyUnbound;
        if (empty)
            for (int i = 0; i < kKeybindInputs; ++i)
                primary[p][layout.slot_of[i]] = kRuntimeInputOrder[i].default_code;
    }
}
