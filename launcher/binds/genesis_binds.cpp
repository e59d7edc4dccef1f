/*
 * Keeps two players' keyboard codes and gamepad sources in one static table, backed by an ini file
 * with a section per player. Reads fill the table from defaults and then overlay the file; the
 * accessors make sure this has happened once before they touch the table. Each edit goes through
 * edit_player, which changes the table and then rewrites that player's whole section from it.
 * parse_pad and pad_text are the two directions of the gamepad text form and have to stay in step.
 */
#include "launcher/binds/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/binds/bind_store_file.h"

namespace {

constexpr int kPlayers = 2;
constexpr size_t kLineLimit = 511;
constexpr int32_t kKindNone = 0, kKindButton = 1, kKindAxis = 2;
constexpr const char* kDefaultPath = "settings.ini";
constexpr const char* kGenKeyName[kGenInputs] = {"Up", "Down", "Left", "Right", "A", "B",
                                                 "C",  "Start", "X",  "Y",     "Z", "Mode"};
// The default tables share the order of kGenKeyName: entry i of each belongs to the input with
// name i. Inserting or moving an input means changing all four tables together.
constexpr int32_t kGenDefaultKeyP1[kGenInputs] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[kGenInputs] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int32_t kGenDefaultPadButton[kGenInputs] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// For a button the id is the button number and direction is 0; for an axis, direction tells which
// half of the axis counts as pressed.
struct PadEntry {
    int32_t kind, id, direction;
};

struct Tables {
    int32_t keys[kPlayers][kGenInputs];
    PadEntry pads[kPlayers][kGenInputs];
};
Tables s_tables;
bool s_init = false;

// A null or empty path falls back to the default file for writing as well as for reading, so an
// edit without a path still reaches the disk.
const char* path_or_default(const char* path) { return path && path[0] ? path : kDefaultPath; }
bool valid(int player, int input) { return player >= 0 && player < kPlayers && input >= 0 && input < kGenInputs; }

void player_defaults(int p)
{
    for (int i = 0; i < kGenInputs; ++i) {
        s_tables.keys[p][i] = p == 0 ? kGenDefaultKeyP1[i] : kGenDefaultKeyP2[i];
        s_tables.pads[p][i] = {kKindButton, kGenDefaultPadButton[i], 0};
    }
}

// For "axis:1:-", atoi stops at the second colon and gives id 1, and the character after the last
// colon gives direction -1. With "axis:3" the last colon is the one after "axis", the next
// character is '3', and the direction becomes +1. Text with neither prefix means no source.
PadEntry parse_pad(std::string_view v)
{
    if (v.starts_with("button:"))
        return {kKindButton, std::atoi(std::string(v.substr(7)).c_str()), 0};
    if (v.starts_with("axis:")) {
        const size_t last = v.rfind(':');
        const bool negative = last + 1 < v.size() && v[last + 1] == '-';
        return {kKindAxis, std::atoi(std::string(v.substr(5)).c_str()), negative ? -1 : 1};
    }
    return {kKindNone, 0, 0};
}

std::string pad_text(const PadEntry& e)
{
    if (e.kind == kKindButton)
        return "button:" + std::to_string(e.id);
    if (e.kind == kKindAxis)
        return "axis:" + std::to_string(e.id) + ":" + (e.direction < 0 ? "-" : "+");
    return "none";
}

// The '=' check after the name keeps a key from matching a longer one that merely begins with it:
// "key.A" accepts "key.A = 29" but not "key.AB = 29". The line must start with the key, without
// leading blanks.
bool assigns(const std::string& line, const std::string& key)
{
    if (line.compare(0, key.size(), key) != 0)
        return false;
    const size_t rest = line.find_first_not_of(" \t", key.size());
    return rest != std::string::npos && line[rest] == '=';
}

// Replaces the player's 24 lines in place, keeping every other line.
bool gen_write_player(const char* path, int p, std::string* error)
{
    return bind_store_rewrite_lines(path_or_default(path), [p](std::vector<std::string>& lines) {
        const std::string header = "[input.p" + std::to_string(p + 1) + "]";
        size_t first = lines.size();
        for (size_t i = 0; i < lines.size() && first == lines.size(); ++i)
            if (lines[i].starts_with(header))
                first = i;
        // No section for this player yet: its header goes at the end of the file, set off by a
        // blank line unless the file is empty or already ends in one. The loop below then inserts
        // every entry under it.
        if (first == lines.size()) {
            if (!lines.empty() && !lines.back().empty())
                lines.emplace_back();
            lines.push_back(header);
            first = lines.size() - 1;
        }
        for (int i = 0; i < kGenInputs; ++i)
            for (const bool pad : {false, true}) {
                const std::string key = std::string(pad ? "pad." : "key.") + kGenKeyName[i];
                const std::string line =
                    key + " = " + (pad ? pad_text(s_tables.pads[p][i]) : std::to_string(s_tables.keys[p][i]));
                // The end of the section is searched again for each key, because an insert in an
                // earlier pass moves all the lines after it.
                size_t end = first + 1;
                while (end < lines.size() && !bind_store_trim(lines[end]).starts_with('['))
                    ++end;
                bool replaced = false;
                for (size_t j = first + 1; j < end && !replaced; ++j)
                    if (assigns(lines[j], key)) {
                        lines[j] = line;
                        replaced = true;
                    }
                if (!replaced) {
                    // A new entry goes behind the last non-blank line of the section, so the blank
                    // line before the next section stays where it separates the two. With the
                    // header at 5, entries at 6 and 7, a blank at 8 and the next header at 9, the
                    // entry goes in at 8 and the blank moves to 9.
                    size_t at = first + 1;
                    for (size_t j = first + 1; j < end; ++j)
                        if (!bind_store_trim(lines[j]).empty())
                            at = j + 1;
                    lines.insert(lines.begin() + std::ptrdiff_t(at), line);
                }
            }
    }, error);
}

// Applies an edit of one player's binds and saves that player, or undoes the edit.
template <class Edit>
bool edit_player(const char* path, int player, Edit&& edit, std::string* error)
{
    // The whole table is handed over for the undo, although the save writes just one player's
    // section.
    return bind_store_edit(s_tables, edit, [&] { return gen_write_player(path, player, error); });
}

void ensure(const char* path)
{
    if (!s_init)
        kui_genesis_binds_init(path);
}

}  // namespace

void kui_genesis_binds_init(const char* path)
{
    // Both players start from their defaults, so inputs or whole sections absent from the file
    // stay usable.
    player_defaults(0);
    player_defaults(1);
    s_init = true;
    // Entries before the first header, and those in any section other than the two players', are
    // skipped because p is -1 there.
    int p = -1;
    for (std::string raw : bind_store_read_lines(path_or_default(path))) {
        // The cut happens before parsing, so anything past 511 bytes of a line has no effect on
        // the binding.
        if (raw.size() > kLineLimit)
            raw.resize(kLineLimit);
        const BindStoreLine line = bind_store_parse_line(raw);
        if (line.kind == BindStoreLineKind::kSection) {
            p = line.section == "input.p1" ? 0 : line.section == "input.p2" ? 1 : -1;
            continue;
        }
        if (p < 0 || line.kind != BindStoreLineKind::kEntry)
            continue;
        // Names are compared exactly. When a key appears twice in the player's sections, the later
        // line wins.
        for (int i = 0; i < kGenInputs; ++i) {
            if (line.key == std::string("key.") + kGenKeyName[i])
                s_tables.keys[p][i] = std::atoi(std::string(line.value).c_str());
            else if (line.key == std::string("pad.") + kGenKeyName[i])
                s_tables.pads[p][i] = parse_pad(line.value);
        }
    }
}

int32_t kui_genesis_binds_get_key(const char* path, int player, int input)
{
    ensure(path);
    return valid(player, input) ? s_tables.keys[player][input] : 0;
}

bool kui_genesis_binds_set_key(const char* path, int player, int input, int32_t code, std::string* error)
{
    ensure(path);
    if (!valid(player, input))
        return true;
    return edit_player(path, player, [&] { s_tables.keys[player][input] = code; }, error);
}

// Any of the three output pointers may be null. An out-of-range player or input reports kind 0
// with id and direction 0.
void kui_genesis_binds_get_pad(const char* path, int player, int input, int32_t* kind, int32_t* id, int32_t* direction)
{
    ensure(path);
    const PadEntry e = valid(player, input) ? s_tables.pads[player][input] : PadEntry{kKindNone, 0, 0};
    if (kind)
        *kind = e.kind;
    if (id)
        *id = e.id;
    if (direction)
        *direction = e.direction;
}

bool kui_genesis_binds_set_pad(const char* path, int player, int input, int32_t kind, int32_t id, int32_t direction,
                               std::string* error)
{
    ensure(path);
    if (!valid(player, input))
        return true;
    // Brings the caller's values to the form the file can hold: an unknown kind becomes none, an
    // axis direction of 0 or more becomes +1 and a negative one -1, and the direction of anything
    // but an axis is dropped.
    const bool axis = kind == kKindAxis;
    const PadEntry entry{kind == kKindButton || axis ? kind : kKindNone, id, axis ? (direction < 0 ? -1 : 1) : 0};
    return edit_player(path, player, [&] { s_tables.pads[player][input] = entry; }, error);
}

bool kui_genesis_binds_reset(const char* path, int player, std::string* error)
{
    ensure(path);
    if (player < 0 || player >= kPlayers)
        return true;
    // Restores the keys and the gamepad sources of this player together; the other player's row is
    // not touched.
    return edit_player(path, player, [&] { player_defaults(player); }, error);
}
