/*
 * Turns the text of input.ini into tables that say which gamepad buttons and axis halves drive
 * each console button, and picks the table for a player. Loading starts from built-in defaults,
 * then lets the file replace single entries in the shared map or in a map kept per device GUID.
 * Defaults and file values go through the same source parser, so both follow one syntax. The maps
 * and the two deadzone values are globals without locking. Loading clears the device maps, so
 * references obtained earlier from the lookup must not be kept across it.
 */
#include "host/input_config.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/binds/keybinds.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "platform/sdl_shim.h"

// Runs during static construction, before the word tables further down are reached. That works
// because the button, trigger and stick tables are constant data; giving them run-time
// initialisers would leave them empty here.
PadMap controller_map = controller_default_map();
// Keys are lower case, because read_input_ini lowers section names before using them.
std::unordered_map<std::string, PadMap> controller_maps_by_guid;
namespace {

// Not reset by load_input_config: a file without a deadzone key leaves the value as it was.
int s_deadzone = kDefaultDeadzone;
int s_anti_deadzone = 0;

inline constexpr const char* kInputIniName = "input.ini";
inline constexpr std::string_view kDeviceSectionPrefix = "mapping.";

// SDL gamepad buttons and axes by number.
enum : int32_t {
    // The numbers must match SDL's own, since the sources hold these and the results of SDL's name
    // lookup side by side.
    kBtnA = 0, kBtnB, kBtnX, kBtnY, kBtnBack, kBtnGuide, kBtnStart, kBtnLeftStick, kBtnRightStick,
    kBtnLeftShoulder, kBtnRightShoulder, kBtnDpUp, kBtnDpDown, kBtnDpLeft, kBtnDpRight,
};
enum : int32_t { kAxisLeftX = 0, kAxisLeftY, kAxisRightX, kAxisRightY, kAxisLeftTrigger, kAxisRightTrigger };

// One row serves twice: controller_default_map parses it and input_ini_default_text prints it, so
// the two cannot drift apart.
struct MapEntryDefault {
    const char* name;
    uint16_t psx_mask;
    uint16_t dpad_fold;
    const char* sources;
};
// Names double as ini keys and must be lower case, as keys are lowered before the comparison. The
// ls_ rows have no button mask of their own but carry that of the matching d-pad direction: ls_up
// holds 0x0010, the mask of up. The rs_ rows have neither.
const MapEntryDefault kMapDefaults[kPadMapEntries] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

// The header of the default file. Line 5 holds a Unicode minus sign.
const char* const kDefaultHeader[] = {
    "; Corvane input mapping. PSX buttons are active when any listed source is pressed.",
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,",
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),",
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.",
    "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.",
    "; Optional per-device overrides: [mapping.<sdl-guid>].",
    "",
    "[controller]",
    "enabled = true",
    "device = 0",
    "deadzone = 3277",
    "",
    "[mapping]",
};

struct NamedButton {
    const char* word;
    int32_t button;
};
// Aliases share a number, so "lb", "l1" and "leftshoulder" give the same source. Words must be
// lower case to match.
const NamedButton kButtonWords[] = {
    {"a", kBtnA}, {"b", kBtnB}, {"x", kBtnX}, {"y", kBtnY},
    {"back", kBtnBack}, {"view", kBtnBack}, {"select", kBtnBack},
    {"guide", kBtnGuide}, {"start", kBtnStart}, {"menu", kBtnStart},
    {"leftstick", kBtnLeftStick}, {"rightstick", kBtnRightStick},
    {"leftshoulder", kBtnLeftShoulder}, {"lb", kBtnLeftShoulder}, {"l1", kBtnLeftShoulder},
    {"rightshoulder", kBtnRightShoulder}, {"rb", kBtnRightShoulder}, {"r1", kBtnRightShoulder},
    {"dpup", kBtnDpUp}, {"dpadup", kBtnDpUp}, {"dpdown", kBtnDpDown}, {"dpaddown", kBtnDpDown},
    {"dpleft", kBtnDpLeft}, {"dpadleft", kBtnDpLeft}, {"dpright", kBtnDpRight}, {"dpadright", kBtnDpRight},
};

struct NamedTrigger {
    const char* word;
    int32_t axis;
};
// Triggers need no sign: axis_kind turns a missing direction into the positive half.
const NamedTrigger kTriggerWords[] = {
    {"lefttrigger", kAxisLeftTrigger}, {"lt", kAxisLeftTrigger}, {"l2", kAxisLeftTrigger},
    {"righttrigger", kAxisRightTrigger}, {"rt", kAxisRightTrigger}, {"r2", kAxisRightTrigger},
};

// Stick axes that need a direction.
const NamedTrigger kStickAxisWords[] = {
    {"leftx", kAxisLeftX}, {"lefty", kAxisLeftY}, {"rightx", kAxisRightX}, {"righty", kAxisRightY},
};

// Stick directions named in one word.
struct NamedDirection {
    const char* word;
    PadSource source;
};
// SDL's vertical stick axes grow downwards, so up is the negative half.
const NamedDirection kDirectionWords[] = {
    {"lsright", {kPadSourceAxisPositive, kAxisLeftX}}, {"lsleft", {kPadSourceAxisNegative, kAxisLeftX}},
    {"lsdown", {kPadSourceAxisPositive, kAxisLeftY}}, {"lsup", {kPadSourceAxisNegative, kAxisLeftY}},
    {"rsright", {kPadSourceAxisPositive, kAxisRightX}}, {"rsleft", {kPadSourceAxisNegative, kAxisRightX}},
    {"rsdown", {kPadSourceAxisPositive, kAxisRightY}}, {"rsup", {kPadSourceAxisNegative, kAxisRightY}},
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 can be in a plain char.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the caller's text, which must outlive the result.
std::string_view trim(std::string_view s)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

int32_t axis_kind(int direction)
{
    return direction == -1 ? kPadSourceAxisNegative : kPadSourceAxisPositive;
}

// Expects one trimmed, lower-case word and appends at most one source. The built-in tables are
// tried first, then SDL's names; a word unknown to both is dropped without a message.
void parse_piece(std::string word, std::vector<PadSource>& out)
{
    // "none" adds nothing, so an entry that lists only this word ends up unbound.
    if (word.empty() || word == "none" || word == "disabled")
        return;
    int direction = 0;
    // Splits off a trailing sign: "lefty-" becomes "lefty" with direction -1. A lone sign, or one
    // after another symbol, stays part of the word.
    if (word.size() >= 2 && (word.back() == '+' || word.back() == '-') && is_word_char(word[word.size() - 2])) {
        direction = word.back() == '+' ? 1 : -1;
        word.pop_back();
    }
    for (const NamedButton& b : kButtonWords)
        if (word == b.word) {
            // A sign on a button word has no effect: "a+" is the same as "a".
            out.push_back({kPadSourceButton, b.button});
            return;
        }
    for (const NamedTrigger& t : kTriggerWords)
        if (word == t.word) {
            out.push_back({axis_kind(direction), t.axis});
            return;
        }
    for (const NamedTrigger& t : kStickAxisWords)
        if (word == t.word) {
            // A bare "leftx" is ambiguous and adds nothing. The return still matters, as the word
            // would otherwise go on to the SDL lookup, where a missing sign means the positive
            // half.
            if (direction != 0)
                out.push_back({axis_kind(direction), t.axis});
            return;
        }
    for (const NamedDirection& d : kDirectionWords)
        if (word == d.word) {
            out.push_back(d.source);
            return;
        }
    // A negative result means the name is not a button, and the axis names are tried next.
    const int button = platform::sdl_gamepad_button_from_string(word.c_str());
    if (button >= 0) {
        out.push_back({kPadSourceButton, button});
        return;
    }
    const int axis = platform::sdl_gamepad_axis_from_string(word.c_str());
    if (axis >= 0)
        out.push_back({axis_kind(direction), axis});
}

// "1/true/yes/on" is true, "0/false/no/off" false, anything else keeps `current`.
bool parse_bool(std::string_view value, bool current)
{
    const std::string v = lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    return current;
}

// Text without a leading number reads as 0, and out-of-range values are clamped: "-5" gives 0, and
// a huge number gives kStickMax.
int parse_deadzone(const std::string& value)
{
    const long v = std::strtol(value.c_str(), nullptr, 10);
    return int(std::clamp<long>(v, 0, kStickMax));
}

// Replaces the entry's whole source list, so an empty value unbinds it. An unknown key changes
// nothing and returns false.
bool apply_map_key(PadMap& map, const std::string& key, const std::string& value)
{
    for (PsxButtonMap& e : map)
        if (key == e.name) {
            e.sources = parse_source_list(value);
            return true;
        }
    return false;
}

// Works in one pass over the maps already set to defaults, so the order of sections counts. Lines
// that are neither a section header nor a key with a value are skipped, as is everything in an
// unknown section.
void read_input_ini(std::ifstream& in)
{
    enum class Section { Other, Controller, Mapping, Device };
    Section section = Section::Other;
    PadMap* device_map = nullptr;
    bool enabled = true;
    std::string raw;
    while (std::getline(in, raw)) {
        // A comment may start anywhere in a line, so neither ';' nor '#' can be part of a value.
        // The view points into raw and is valid until the next line is read.
        const size_t cut = raw.find_first_of(";#");
        const std::string_view line = trim(std::string_view(raw).substr(0, cut));
        if (line.empty())
            continue;
        // The first and last characters differ, so the line has at least two and the subtraction
        // below cannot wrap; "[]" gives an empty name.
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = lower(trim(line.substr(1, line.size() - 2)));
            device_map = nullptr;
            if (name == "controller") {
                section = Section::Controller;
            } else if (name == "mapping") {
                section = Section::Mapping;
            } else if (name.starts_with(kDeviceSectionPrefix) && name.size() > kDeviceSectionPrefix.size()) {
                const std::string guid = name.substr(kDeviceSectionPrefix.size());
                auto it = controller_maps_by_guid.find(guid);
                // A device map begins as a copy of the shared map as read so far. A [mapping] line
                // above this section is inherited, one below it is not; a repeated section
                // continues the same map.
                if (it == controller_maps_by_guid.end())
                    it = controller_maps_by_guid.emplace(guid, controller_map).first;
                // The pointer stays valid when later sections add devices, because
                // std::unordered_map does not move its elements on a rehash.
                device_map = &it->second;
                section = Section::Device;
            } else {
                section = Section::Other;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The key is lowered here; the value keeps its case, and the parsers that need it lowered
        // do so themselves.
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value(trim(line.substr(eq + 1)));
        switch (section) {
        case Section::Controller:
            if (key == "enabled")
                enabled = parse_bool(value, enabled);
            else if (key == "deadzone")
                s_deadzone = parse_deadzone(value);
            break;
        case Section::Mapping:
            apply_map_key(controller_map, key, value);
            break;
        case Section::Device:
            apply_map_key(*device_map, key, value);
            break;
        case Section::Other:
            break;
        }
    }
    // Disabled: no gamepad input reaches the console; keyboard binds are unaffected.
    if (!enabled) {
        // Done after the last line, since a mapping section below "enabled = false" would
        // otherwise fill the lists again. Names and masks stay; only the sources go.
        for (PsxButtonMap& e : controller_map)
            e.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (PsxButtonMap& e : map)
                e.sources.clear();
    }
}

}  // namespace

int controller_deadzone() { return s_deadzone; }

// Stores the value as given; only the ini path clamps to 0..kStickMax.
void set_controller_deadzone(int deadzone) { s_deadzone = deadzone; }

int controller_anti_deadzone() { return s_anti_deadzone; }

// The ini file has no key for this value, so it changes only through this call.
void set_controller_anti_deadzone(int anti_deadzone) { s_anti_deadzone = anti_deadzone; }

PadMap controller_default_map()
{
    PadMap map;
    for (int i = 0; i < kPadMapEntries; ++i) {
        const MapEntryDefault& d = kMapDefaults[i];
        map[size_t(i)] = PsxButtonMap{d.psx_mask, d.name, parse_source_list(d.sources), d.dpad_fold};
    }
    return map;
}

// Empty pieces are harmless, so "a,,b" and a trailing comma work and empty text gives an empty
// list. "a, leftx-" yields button A and the negative half of the left stick's horizontal axis.
std::vector<PadSource> parse_source_list(const std::string& text)
{
    std::vector<PadSource> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        parse_piece(lower(trim(std::string_view(text).substr(start, comma - start))), out);
        // With no comma left, start becomes one past the length, which ends the loop.
        start = comma + 1;
    }
    return out;
}

// Unlike the ini path this does not lower the name, so it must match exactly; an unknown name
// leaves the map unchanged. text must not be null.
void apply_sources_to_map(PadMap& map, const char* name, const char* text)
{
    for (PsxButtonMap& e : map)
        if (std::string_view(e.name) == name) {
            e.sources = parse_source_list(text);
            return;
        }
}

// A player without a GUID, or with one that has no section of its own, gets the shared map.
const PadMap& controller_map_for(const PlayerInput& player)
{
    if (player.guid[0] == '\0')
        return controller_map;
    const auto it = controller_maps_by_guid.find(player.guid);
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

// Whatever is not empty, "none" or "keyboard" counts as a gamepad, device GUIDs included.
int launcher_source_from_device(const std::string& text)
{
    const std::string t = lower(trim(text));
    if (t.empty() || t == "none")
        return kPlayerNone;
    return t == "keyboard" ? kPlayerKeyboard : kPlayerGamepad;
}

// The stored GUID is emptied first, so switching to the keyboard or to any gamepad drops an
// earlier device. For the same reason text must not be a view of player.guid.
void player_input_set_source(PlayerInput& player, std::string_view text)
{
    const std::string_view trimmed = trim(text);
    const std::string t = lower(trimmed);
    player.guid[0] = '\0';
    if (t.empty() || t == "none") {
        player.mode = kPlayerNone;
    } else if (t == "keyboard") {
        player.mode = kPlayerKeyboard;
    } else {
        player.mode = kPlayerGamepad;
        if (t != "auto" && t != "gamepad" && t != "controller") {
            // Takes the text in its original case and cuts it to leave room for the terminator.
            const size_t n = std::min(trimmed.size(), sizeof player.guid - 1);
            trimmed.copy(player.guid, n);
            player.guid[n] = '\0';
        }
    }
}

// The header ends with the [mapping] line, so the rows must follow it directly to be read back as
// shared mappings.
std::string input_ini_default_text()
{
    std::string text;
    for (const char* line : kDefaultHeader) {
        text += line;
        text += '\n';
    }
    for (const MapEntryDefault& d : kMapDefaults) {
        text += d.name;
        text += " = ";
        text += d.sources;
        text += '\n';
    }
    return text;
}

// Defaults are restored first, so a second load does not build on the first one's mappings.
void load_input_config(const char* argv0)
{
    controller_map = controller_default_map();
    controller_maps_by_guid.clear();
    const std::filesystem::path folder = platform::program_folder(argv0);
    const std::filesystem::path path = folder / kInputIniName;
    // keybinds.ini lies in the same folder; a hint that ends in a separator names a folder, whatever
    // argv[0] says (a program started through PATH has no folder in it).
    const std::string keybinds_hint = (folder / "").string();
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (!exists || ec) {
        std::string error;
        // The fresh file is not read back, because the defaults it describes are already in place.
        // A failed write is only reported, and the program goes on with them.
        if (!platform::write_file_atomic(path, input_ini_default_text(), &error))
            std::fprintf(stderr, "corvane: could not write %s: %s\n", path.c_str(), error.c_str());
        // This path returns early, so the key binds have to be loaded here as well as at the end.
        psx_keybinds_init(keybinds_hint.c_str());
        return;
    }
    std::ifstream in(path);
    if (in)
        read_input_ini(in);
    psx_keybinds_init(keybinds_hint.c_str());
}
