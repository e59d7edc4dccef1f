/*
 * Translates between key names and numeric codes, and between a keybinds ini text and two tables
 * of codes, a primary and an alternate one. Callers pass a layout that says which table column
 * each input uses, in which order inputs are written and which aliases are understood. Reading
 * goes from line to player, input, slot and code; writing goes the opposite way. No state is kept
 * here, so the tables belong to the caller, and reading overwrites just the entries the text
 * mentions.
 */
#include "launcher/binds/keybind_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/sdl_shim.h"

namespace {

constexpr size_t kLineLimit = 255;
constexpr size_t kAliasLimit = 31;
constexpr int kNameWidth = 9;

// The inputs whose lines show that a file binds this console (face, L1/R1 and stick inputs).
constexpr const char* kCountedInputs[] = {"triangle", "circle",   "cross",  "square",  "l1",      "r1",   "ls_up",
                                          "ls_down",  "ls_left",  "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

// Alias names are stored in lower case, because look_up compares exactly and its caller lowers the
// key first.
struct Alias {
    const char* name;
    int32_t code;
};
// Known to every reader.
constexpr Alias kKeyboardAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},   {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42},
};
// Known to the pad readers of this console.
constexpr Alias kPadReaderAliases[] = {{"lalt", 226}, {"ralt", 230}, {"none", 0},
                                       {"lmb", 513},  {"mmb", 514},  {"rmb", 515}};
// These names contain a space and are tried for KeyNames::kRuntime alone; the other readers treat
// them as unbound.
constexpr Alias kRuntimeMouseAliases[] = {
    {"mouse left", 513}, {"mouse middle", 514}, {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517}};

// On a miss *code is left as it was, which lets the caller preset it and try one table after
// another.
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
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Changes just A to Z, whatever the locale; bytes of other characters pass through.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The result is a position in kRuntimeInputOrder, not a table column; layout.slot_of turns it into
// one.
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
    const size_t end = line.find(']');
    const std::string_view name = line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    // The name must be exactly "player" and one digit in range: "[player3]" gives 3, while
    // "[player10]" is eight characters long and gives 0. Case matters here, unlike in the input
    // names.
    if (name.size() != 7 || name.substr(0, 6) != "player" || name[6] < '1' || name[6] > '0' + kKeybindPlayers)
        return 0;
    return name[6] - '0';
}

}  // namespace

int32_t keybind_code_from_name(const char* name, KeyNames names)
{
    if (name == nullptr || name[0] == '\0')
        return kKeyUnbound;
    // SDL's own names win over the aliases, so an alias counts just when SDL does not know the
    // name.
    const int32_t scancode = platform::sdl_scancode_from_name(name);
    if (scancode > 0)
        return scancode;
    const std::string key = lower(std::string_view(name).substr(0, kAliasLimit));
    int32_t code = kKeyUnbound;
    // Code is still kKeyUnbound after a miss, so this one return serves both a found alias and a
    // keyboard-only reader that has nothing more to try.
    if (look_up(kKeyboardAliases, key, &code) || names == KeyNames::kKeyboardOnly)
        return code;
    if (look_up(kPadReaderAliases, key, &code))
        return code;
    // Accepts "mouse1" to "mouse5" in any case; "Mouse3" gives kKeyMouseFirst + 2. These are the
    // names keybind_code_name writes.
    if (key.size() == 6 && key.starts_with("mouse") && key[5] >= '1' && key[5] <= '5')
        return kKeyMouseFirst + (key[5] - '1');
    if (names == KeyNames::kRuntime && look_up(kRuntimeMouseAliases, key, &code))
        return code;
    return kKeyUnbound;
}

// Codes outside the mouse and scancode ranges, and scancodes SDL has no name for, come out as
// "None". The result can be written to the file without a check by the caller.
std::string keybind_code_name(int32_t code)
{
    if (code >= kKeyMouseFirst && code <= kKeyMouseLast)
        return "Mouse" + std::to_string(code - kKeyMouseFirst + 1);
    const char* name = code > 0 && code <= kKeyScancodeLast ? platform::sdl_scancode_name(code) : "";
    return name && name[0] ? name : "None";
}

// Returns how many lines named one of the counted inputs, over all players. A repeated line counts
// again, and so does one whose value is unbound, so the number tells that the file mentions these
// inputs, not that they have keys.
int keybind_read(std::istream& in, const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate)
{
    const KeyNames names = layout.runtime_aliases ? KeyNames::kRuntime : KeyNames::kLauncher;
    int counted_lines = 0;
    int player = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kLineLimit)
            raw.resize(kLineLimit);
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // An unknown header sets player to 0, so the entries under it are ignored until a
            // known section begins.
            player = section_player(line);
            continue;
        }
        const size_t eq = line.find('=');
        if (player == 0 || eq == std::string_view::npos)
            continue;
        const std::string name = lower(trim(line.substr(0, eq)));
        const int input = runtime_index_of(name);
        if (input < 0)
            continue;
        const std::string_view value = trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        // "Return, Space" splits into a primary and an alternate name. Without a comma, substr
        // takes the whole value as the primary, and the empty second name becomes kKeyUnbound;
        // each line therefore replaces both columns, and an older alternate does not linger.
        const std::string first(trim(value.substr(0, comma)));
        const std::string second = comma == std::string_view::npos ? std::string() : std::string(trim(value.substr(comma + 1)));
        // File names follow the runtime's order while the tables follow the caller's, so every
        // table access has to go through slot_of.
        const int slot = layout.slot_of[input];
        primary[player - 1][slot] = keybind_code_from_name(first.c_str(), names);
        alternate[player - 1][slot] = keybind_code_from_name(second.c_str(), names);
        if (counted(name))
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
    char line[kLineLimit + 1];
    for (int p = 0; p < kKeybindPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int input : layout.write_order) {
            const int slot = layout.slot_of[input];
            const std::string first = keybind_code_name(primary[p][slot]);
            // The comma and second name are written just for a bound alternate; reading a line
            // without them restores the unbound alternate, so both forms survive a round trip.
            if (alternate[p][slot] != kKeyUnbound)
                std::snprintf(line, sizeof line, "%-*s = %s, %s\n", kNameWidth, kRuntimeInputOrder[input].name,
                              first.c_str(), keybind_code_name(alternate[p][slot]).c_str());
            else
                std::snprintf(line, sizeof line, "%-*s = %s\n", kNameWidth, kRuntimeInputOrder[input].name,
                              first.c_str());
            text += line;
        }
        text += "\n";
    }
    return text;
}

// All players get the same default keys, and their alternates are cleared. slot_of must give each
// input its own slot, or a later input would overwrite an earlier one.
void keybind_defaults(const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate)
{
    for (int p = 0; p < kKeybindPlayers; ++p)
        for (int i = 0; i < kKeybindInputs; ++i) {
            primary[p][layout.slot_of[i]] = kRuntimeInputOrder[i].default_code;
            alternate[p][layout.slot_of[i]] = kKeyUnbound;
        }
}

// A player counts as empty when all the primary codes are unbound; one bound input is enough to
// leave the row alone. Alternates are neither looked at nor changed. The test walks the slots
// directly, since their order does not matter, while the refill needs slot_of to match each
// default to its column.
void keybind_refill_empty_players(const KeybindLayout& layout, KeybindTable primary)
{
    for (int p = 0; p < kKeybindPlayers; ++p) {
        bool empty = true;
        for (int i = 0; i < kKeybindInputs; ++i)
            empty = empty && primary[p][i] == kKeyUnbound;
        if (empty)
            for (int i = 0; i < kKeybindInputs; ++i)
                primary[p][layout.slot_of[i]] = kRuntimeInputOrder[i].default_code;
    }
}
