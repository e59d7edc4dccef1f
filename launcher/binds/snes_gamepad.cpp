/*
 * Reads and writes one player's twelve SNES inputs as a comma-separated list of gamepad names in
 * an INI file, and turns captured inputs into those names. The place in the list alone says which
 * input a name serves, so the table below maps the launcher's order to the file's. Reading starts
 * from the defaults and lays the saved names over them; a reset sends the same defaults through
 * the writer. Nothing is kept in memory between calls.
 */
#include "launcher/binds/snes_gamepad.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "launcher/launcher_ini.h"
#include "launcher/model/launcher_model_record.h"

// For example, launcher input 4 (A) is at list position 6, and input 11 (Select) at position 4.
// The positions must agree with the default list below.
const int kSnesUiToGamepadConfig[kSnesPadEntries] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

constexpr size_t kListLimit = 767;
constexpr int32_t kKindButton = 1, kKindAxis = 2;
constexpr int32_t kLeftTriggerAxis = 4, kRightTriggerAxis = 5;
// Face buttons are matched by place, not by letter: SNES A at position 6 defaults to "B".
constexpr const char* kSnesGamepadDefaultControls[kSnesPadEntries] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Indexed by SDL gamepad button id, so the order is fixed: id 9 gives Lb.
constexpr const char* kButtonNames[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                        "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char* key_for(int player) { return player == 1 ? "ControlsP2" : "Controls"; }

std::string_view trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The copies give the C comparison terminated text, which a view does not guarantee.
bool equal_ci(std::string_view a, std::string_view b) { return lps_streq_ci(std::string(a).c_str(), std::string(b).c_str()); }

}  // namespace

// A short list leaves the remaining defaults in place, and an empty item blanks its entry: "A,,B"
// sets entry 0 to A, entry 1 to empty and entry 2 to B, and keeps 3 to 11. Names past the twelfth
// are dropped.
void snes_gamepad_read_config_order(const char* path, int player, SnesPadOrder out)
{
    for (int i = 0; i < kSnesPadEntries; ++i)
        launcher_copy_text(out[i], kSnesPadNameBytes, kSnesGamepadDefaultControls[i]);
    std::ifstream in(path ? path : "", std::ios::binary);
    std::string raw;
    bool in_section = false;
    while (std::getline(in, raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in_section = equal_ci(line.substr(1, line.find(']') - 1), "GamepadMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos || !equal_ci(trim(line.substr(0, eq)), key_for(player)))
            continue;
        std::string_view value = line.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        int n = 0;
        while (n < kSnesPadEntries) {
            const size_t comma = value.find(',');
            launcher_copy_text(out[n++], kSnesPadNameBytes, std::string(trim(value.substr(0, comma))).c_str());
            if (comma == std::string_view::npos)
                break;
            value = value.substr(comma + 1);
        }
        // The first matching key wins; later duplicates are not read.
        return;
    }
}

// Empty names are written as empty items, so the names after them keep their places.
bool snes_gamepad_write_config_order(const char* path, int player, const SnesPadOrder names, std::string* error)
{
    std::string list;
    for (int i = 0; i < kSnesPadEntries; ++i)
        list += (i ? ", " : "") + std::string(names[i]);
    if (list.size() > kListLimit)
        list.resize(kListLimit);
    return launcher_ini_kv_write(path, "GamepadMap", key_for(player), list.c_str(), error);
}

bool snes_gamepad_reset_player(const char* path, int player, std::string* error)
{
    SnesPadOrder names;
    for (int i = 0; i < kSnesPadEntries; ++i)
        launcher_copy_text(names[i], kSnesPadNameBytes, kSnesGamepadDefaultControls[i]);
    return snes_gamepad_write_config_order(path, player, names, error);
}

const char* snes_gamepad_name_for(int32_t kind, int32_t id, int32_t direction)
{
    if (kind == kKindButton && id >= 0 && id < int32_t(std::size(kButtonNames)))
        return kButtonNames[id];
    if (kind == kKindAxis && direction >= 0 && (id == kLeftTriggerAxis || id == kRightTriggerAxis))
        return id == kLeftTriggerAxis ? "L2" : "R2";
    return "";
}

// Names missing from the table, such as A or X, are shown as they stand.
void snes_gamepad_label(const char* name, char* out, int size)
{
    struct Label {
        const char* name;
        const char* label;
    };
    static const Label kLabels[] = {{"L1", "L1"},         {"LB", "L1"},         {"R1", "R1"},           {"RB", "R1"},
                                    {"L2", "L2"},         {"L3", "L3"},         {"R2", "R2"},           {"R3", "R3"},
                                    {"Back", "Back"},     {"Guide", "Guide"},   {"Start", "Start"},     {"DpadUp", "D-Pad Up"},
                                    {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    if (name == nullptr || name[0] == '\0') {
        launcher_copy_text(out, size_t(size), "(unbound)");
        return;
    }
    for (const Label& l : kLabels)
        if (lps_streq_ci(name, l.name)) {
            launcher_copy_text(out, size_t(size), l.label);
            return;
        }
    launcher_copy_text(out, size_t(size), name);
}
