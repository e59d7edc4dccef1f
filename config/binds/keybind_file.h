// keybinds.ini, the keyboard and mouse binds of up to five console pads, as both its readers share
// it: the 24 inputs (their file names, labels, default keys and pad bits), the key-code space, the
// key-name syntax, and the line format. The runtime's reader and the launcher's store keep their
// tables in their own input orders and write their own headers.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

inline constexpr int kKeybindPlayers = 5;
inline constexpr int kKeybindInputs = 24;
inline constexpr int32_t kKeyUnbound = 0;
inline constexpr int32_t kKeyScancodeLast = 511;
inline constexpr int32_t kKeyMouseFirst = 513;  // 513 left, 514 middle, 515 right, 516 X1, 517 X2
inline constexpr int32_t kKeyMouseLast = 517;

using KeybindTable = int32_t[kKeybindPlayers][kKeybindInputs];

struct KeybindInput {
    const char* name;   // the key in the file
    const char* label;
    int32_t default_code;
    uint16_t mask;       // the bit of the active-low pad word; 0 for stick directions
    int32_t launcher_index;
};

// The 24 inputs in the runtime's order (up, down, left, right, cross, circle, square, triangle, ...).
inline constexpr KeybindInput kRuntimeInputOrder[kKeybindInputs] = {
    {"up", "Up", 82, 0x0010, 0},
    {"down", "Down", 81, 0x0040, 1},
    {"left", "Left", 80, 0x0080, 2},
    {"right", "Right", 79, 0x0020, 3},
    {"cross", "Cross (X)", 27, 0x4000, 6},
    {"circle", "Circle (O)", 22, 0x2000, 5},
    {"square", "Square", 29, 0x8000, 7},
    {"triangle", "Triangle", 4, 0x1000, 4},
    {"l1", "L1", 20, 0x0400, 8},
    {"r1", "R1", 26, 0x0800, 10},
    {"l2", "L2", 8, 0x0100, 9},
    {"r2", "R2", 21, 0x0200, 11},
    {"l3", "L3 (stick)", 23, 0x0002, 12},
    {"r3", "R3 (stick)", 28, 0x0004, 13},
    {"start", "Start", 40, 0x0008, 14},
    {"select", "Select", 229, 0x0001, 15},
    {"ls_up", "L-Stick Up", 82, 0, 16},
    {"ls_down", "L-Stick Down", 81, 0, 17},
    {"ls_left", "L-Stick Left", 80, 0, 18},
    {"ls_right", "L-Stick Right", 79, 0, 19},
    {"rs_up", "R-Stick Up", 0, 0, 20},
    {"rs_down", "R-Stick Down", 0, 0, 21},
    {"rs_left", "R-Stick Left", 0, 0, 22},
    {"rs_right", "R-Stick Right", 0, 0, 23},
};

// The runtime index of each launcher position (up, down, left, right, triangle, circle, cross, ...).
inline constexpr int32_t kLauncherInputOrder[kKeybindInputs] = {0, 1, 2, 3, 7, 5, 4, 6, 8, 10, 9, 11,
                                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// Where a store keeps each input and in which order its writer writes them.
struct KeybindLayout {
    int32_t slot_of[kKeybindInputs];      // table column of runtime input i
    int32_t write_order[kKeybindInputs];  // runtime inputs in written order
};

// Which key words a reader knows: those of this console's keyboard binds (both its readers take
// the mouse buttons, "lalt"/"ralt" and the runtime's "mouse left" .. "mouse x2", so a file one of
// them reads means the same to the other), or the sibling consoles' stores (keyboard names only).
enum class KeyNames { kPadBinds, kKeyboardOnly };
constexpr KeybindLayout make_layout(bool launcher)
{
    KeybindLayout l{};
    for (int i = 0; i < kKeybindInputs; ++i) {
        l.slot_of[i] = launcher ? kRuntimeInputOrder[i].launcher_index : i;
        l.write_order[i] = launcher ? kLauncherInputOrder[i] : i;
    }
    return l;
}

inline constexpr KeybindLayout kRuntimeLayout = make_layout(false);
inline constexpr KeybindLayout kLauncherLayout = make_layout(true);

// A key name to its code: SDL scancode names, "Mouse1".."Mouse5", the aliases; unknown names 0.
int32_t keybind_code_from_name(const char* name, KeyNames names);
// A code's name in the file: the SDL scancode name, "Mouse1".."Mouse5", else "None".
std::string keybind_code_name(int32_t code);

// Reads the lines of a keybinds.ini into the tables (recognised lines only). Returns the number of
// recognised lines whose input is a face, shoulder-one or stick input (the inputs a hand-made file
// for this console binds).
int keybind_read(std::istream& in, const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate);

// The whole file: the header lines, then each player's section in the layout's order.
std::string keybind_text(const char* const* header, int header_lines, const KeybindLayout& layout,
                         const KeybindTable primary, const KeybindTable alternate);

// An existing file brought to the tables: a binding line that already reads as the tables' keys
// stays as written (so comments, spacing and key words such as "mouse middle" survive), a line that
// differs is rewritten, and inputs or players without a line are added at the end of their section
// or of the file. Every other line stays.
std::string keybind_merge(const std::string& existing, const KeybindLayout& layout, const KeybindTable primary,
                          const KeybindTable alternate);

// Saves the tables to the file through a temporary file and a rename: merged into the file when it
// exists, else the whole file with the header. False (and why in *error) when the file is there but
// cannot be read, or cannot be replaced; the file is then left as it was.
bool keybind_save(const char* path, const char* const* header, int header_lines, const KeybindLayout& layout,
                  const KeybindTable primary, const KeybindTable alternate, std::string* error);

// Sets every player's primaries to the defaults (in the layout's columns) and clears the alternates.
void keybind_defaults(const KeybindLayout& layout, KeybindTable primary, KeybindTable alternate);
// Gives every player whose primaries are all unbound the default primaries back.
void keybind_refill_empty_players(const KeybindLayout& layout, KeybindTable primary);
