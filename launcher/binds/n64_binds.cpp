/*
 * Keeps the binds in s_tables, one kind and value per device, input and slot, and mirrors them to
 * a text file. The first get, set or reset loads the store through ensure: defaults first, then
 * the file's lines over them. An edit changes s_tables and then writes the whole table out, inside
 * bind_store_edit, so that a failed write takes the change back. After that load the path only
 * says where to write; another file is read only through kui_n64_binds_init. The label function
 * uses none of this state.
 */
#include "launcher/binds/n64_binds.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "launcher/binds/bind_store_file.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"
#include "platform/sdl_shim.h"

namespace {

constexpr const char* kDefaultPath = "input.cfg";
constexpr const char* kDeviceName[kN64Devices] = {"kb", "pad"};
constexpr const char* kN64InputKey[kN64Inputs] = {
    "A", "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L", "R",
    "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// Field prefixes by kind 1..7.
constexpr const char* kFieldPrefix[] = {"", "key:", "button:", "axis+:", "axis-:", "joybtn:", "joyaxis+:", "joyaxis-:"};
// Length of kFieldPrefix, whose index is the kind: a new kind needs its prefix at the same index
// there, and this count raised.
constexpr int32_t kKindCount = 8;

struct Slot {
    int32_t kind, value;
};
using DeviceBinds = Slot[kN64Inputs][kN64Slots];

// Rows follow kN64InputKey and the two columns are slots 0 and 1; {} is kind 0, unset.
constexpr DeviceBinds kN64DefaultsKb = {
    {{kN64Key, 27}, {}},   {{kN64Key, 29}, {}},  {{kN64Key, 225}, {kN64Key, 44}}, {{kN64Key, 40}, {kN64Key, 88}},
    {{kN64Key, 82}, {}},   {{kN64Key, 81}, {}},  {{kN64Key, 80}, {}},           {{kN64Key, 79}, {}},
    {{kN64Key, 20}, {}},   {{kN64Key, 8}, {}},   {{kN64Key, 12}, {}},           {{kN64Key, 14}, {}},
    {{kN64Key, 13}, {}},   {{kN64Key, 15}, {}},  {{kN64Key, 26}, {}},           {{kN64Key, 22}, {}},
    {{kN64Key, 4}, {}},    {{kN64Key, 7}, {}}};
// The Z row fills both slots, with axes 4 and 5, the ones kui_n64_binds_label names LT and RT.
constexpr DeviceBinds kN64DefaultsPad = {
    {{kN64Button, 0}, {}},   {{kN64Button, 1}, {}},   {{kN64AxisPos, 4}, {kN64AxisPos, 5}}, {{kN64Button, 6}, {}},
    {{kN64Button, 11}, {}},  {{kN64Button, 12}, {}},  {{kN64Button, 13}, {}},  {{kN64Button, 14}, {}},
    {{kN64Button, 9}, {}},   {{kN64Button, 10}, {}},  {{kN64AxisNeg, 3}, {}},  {{kN64AxisPos, 3}, {}},
    {{kN64AxisNeg, 2}, {}},  {{kN64AxisPos, 2}, {}},  {{kN64AxisNeg, 1}, {}},  {{kN64AxisPos, 1}, {}},
    {{kN64AxisNeg, 0}, {}},  {{kN64AxisPos, 0}, {}}};

// One object for the whole store, which bind_store_edit takes so that a failed edit can be undone.
struct Tables {
    DeviceBinds devices[kN64Devices];
};
Tables s_tables;
bool s_init = false;

const char* path_or_default(const char* path) { return path && path[0] ? path : kDefaultPath; }

void device_defaults(int d)
{
    const DeviceBinds& src = d == 0 ? kN64DefaultsKb : kN64DefaultsPad;
    for (int i = 0; i < kN64Inputs; ++i)
        for (int s = 0; s < kN64Slots; ++s)
            s_tables.devices[d][i][s] = src[i][s];
}

int index_of(const char* const* names, int count, std::string_view name)
{
    for (int i = 0; i < count; ++i)
        if (name == names[i])
            return i;
    return -1;
}

// Reads one value such as "key:27", which gives {kN64Key, 27}. The number must run to the end of
// the field, so "key:27x" fails, and so does "key:" with nothing after it. *out is written only on
// success.
bool parse_field(std::string_view field, Slot* out)
{
    if (field == "none") {
        *out = {kN64Unset, -1};
        return true;
    }
    for (int32_t k = kN64Key; k < kKindCount; ++k) {
        const std::string_view prefix = kFieldPrefix[k];
        if (!field.starts_with(prefix) || field.size() == prefix.size())
            continue;
        const std::string number(field.substr(prefix.size()));
        char* end = nullptr;
        const long v = std::strtol(number.c_str(), &end, 10);
        if (end == nullptr || *end != '\0')
            return false;
        *out = {k, int32_t(v)};
        return true;
    }
    return false;
}

bool write_tables(const char* path, std::string* error)
{
    std::string text = "# Brackenfold input bindings - managed by the launcher's\n"
                       "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                       "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                       "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    // Slot 0 is written before slot 1 because loading a slot 0 line clears slot 1; the other order
    // would lose the second bind.
    for (int d = 0; d < kN64Devices; ++d)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int s = 0; s < kN64Slots; ++s) {
                const Slot& slot = s_tables.devices[d][i][s];
                // Where slot 0 is bound, an unset slot 1 needs no line: loading the slot 0 line
                // already clears the default there.
                if (slot.kind == kN64Unset)
                    continue;
                const std::string field = slot.kind > 0 && slot.kind < kKindCount
                                              ? kFieldPrefix[slot.kind] + std::to_string(slot.value)
                                              : std::string("none");
                text += std::string(kDeviceName[d]) + "." + kN64InputKey[i] + "." + std::to_string(s) + "=" + field + "\n";
            }
    // The text starts from the fixed header, so comments and other lines of the old file are not
    // kept.
    return platform::write_file_atomic(path_or_default(path), text, error);
}

void ensure(const char* path)
{
    if (!s_init)
        kui_n64_binds_init(path);
}

bool valid(int device, int input, int slot)
{
    return device >= 0 && device < kN64Devices && input >= 0 && input < kN64Inputs && slot >= 0 && slot < kN64Slots;
}

}  // namespace

// Goes back to the defaults and lays the file over them, so an input the file does not name keeps
// its default. A missing file is no error and is not created here; the first edit writes it.
void kui_n64_binds_init(const char* path)
{
    device_defaults(0);
    device_defaults(1);
    s_init = true;
    std::ifstream in(path_or_default(path));
    std::string line;
    while (std::getline(in, line)) {
        // getline takes off the line feed, but a file with CRLF ends can leave the carriage
        // return, which would make parse_field reject the number.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string_view key = std::string_view(line).substr(0, eq);
        // The key splits at its first and last dot: "kb.DPAD_UP.1" has them at 2 and 10, giving
        // "kb", "DPAD_UP" and "1". Nothing is trimmed, so a space before the equals sign makes the
        // slot text fail.
        const size_t dot1 = key.find('.'), dot2 = key.rfind('.');
        if (dot1 == std::string_view::npos || dot2 == dot1)
            continue;
        const int d = index_of(kDeviceName, kN64Devices, key.substr(0, dot1));
        const int i = index_of(kN64InputKey, kN64Inputs, key.substr(dot1 + 1, dot2 - dot1 - 1));
        const std::string_view slot_text = key.substr(dot2 + 1);
        const int s = slot_text == "0" ? 0 : slot_text == "1" ? 1 : -1;
        Slot parsed{};
        if (d < 0 || i < 0 || s < 0 || !parse_field(std::string_view(line).substr(eq + 1), &parsed))
            continue;
        s_tables.devices[d][i][s] = parsed;
        // So "kb.Z.0=key:225" alone leaves slot 1 of Z empty instead of at its default key 44.
        if (s == 0)
            s_tables.devices[d][i][1] = {kN64Unset, 0};  // a slot 1 line counts only after its slot 0 line
    }
}

// kind and value may each be null when the caller wants only the other.
void kui_n64_binds_get(const char* path, int device, int input, int slot, int32_t* kind, int32_t* value)
{
    ensure(path);
    const Slot s = valid(device, input, slot) ? s_tables.devices[device][input][slot] : Slot{kN64Unset, -1};
    if (kind)
        *kind = s.kind;
    if (value)
        *value = s.value;
}

bool kui_n64_binds_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value, std::string* error)
{
    ensure(path);
    if (!valid(device, input, slot))
        return true;
    // The write step reads s_tables, so it has to run after the edit step.
    return bind_store_edit(s_tables, [&] { s_tables.devices[device][input][slot] = {kind, value}; },
                           [&] { return write_tables(path, error); });
}

bool kui_n64_binds_reset_device(const char* path, int device, std::string* error)
{
    ensure(path);
    if (device < 0 || device >= kN64Devices)
        return true;
    return bind_store_edit(s_tables, [&] { device_defaults(device); }, [&] { return write_tables(path, error); });
}

void kui_n64_binds_label(int32_t kind, int32_t value, char* text, size_t size)
{
    static const char* const kButtons[] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    // The triggers, axes 4 and 5, have the same name in both direction tables.
    static const char* const kAxisPos[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kAxisNeg[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    constexpr int32_t kButtonNames = 15, kAxisNames = 6;
    // label may point into buf, so buf has to live until the copy at the end.
    char buf[64];
    const char* label = "\u2014";
    switch (kind) {
    case kN64Key: {
        const char* name = platform::sdl_scancode_name(value);
        if (name && name[0]) {
            label = name;
        } else {
            std::snprintf(buf, sizeof buf, "Key %d", value);
            label = buf;
        }
        break;
    }
    case kN64Button:
        // A value read from the file can be any number; the bounds check keeps it inside the
        // table.
        label = value >= 0 && value < kButtonNames ? kButtons[value] : "Button";
        break;
    case kN64AxisPos:
        label = value >= 0 && value < kAxisNames ? kAxisPos[value] : "Axis+";
        break;
    case kN64AxisNeg:
        label = value >= 0 && value < kAxisNames ? kAxisNeg[value] : "Axis-";
        break;
    case kN64JoyButton:
        std::snprintf(buf, sizeof buf, "Btn %d", value);
        label = buf;
        break;
    case kN64JoyAxisPos:
    case kN64JoyAxisNeg:
        std::snprintf(buf, sizeof buf, "Axis %d%c", value, kind == kN64JoyAxisPos ? '+' : '-');
        label = buf;
        break;
    default:
        break;
    }
    launcher_copy_text(text, size, label);
}
