/*
 * Holds the binds of all five players in memory and answers, from a keyboard state array, which
 * pad buttons and stick directions are held. The tables start with the defaults at program start;
 * psx_keybinds_init then picks the file path and lays the file's lines over them. Setters and
 * resets change memory only, and psx_keybinds_save writes the tables to the chosen path. Players
 * are 1 to 5 at the interface and 0 to 4 in the tables.
 */
#include "config/binds/keybinds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "config/binds/keybind_file.h"
#include "platform/sdl_shim.h"

namespace {

constexpr int kPathBytes = 1024;
constexpr const char* kFileName = "keybinds.ini";
constexpr uint8_t kStickLow = 0;
constexpr uint8_t kStickHigh = 255;
constexpr int kDpadInputs = 4;  // up, down, left, right lead the runtime order

// Goes only into a new or empty file; a merge keeps whatever opening the file has.
constexpr const char* kHeader[] = {
    "# Corvane Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
};

// These are positions in kRuntimeInputOrder, from ls_up at 16 to rs_right at 23, so they must move
// with that table.
enum : int {
    kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight,
};

struct Tables {
    KeybindTable binds;
    KeybindTable alt_binds;
    Tables() { keybind_defaults(kRuntimeLayout, binds, alt_binds); }
};
Tables s_tables;
char s_ini_path[kPathBytes];

bool valid(int player, int index)
{
    return player >= 1 && player <= kKeybindPlayers && index >= 0 && index < kKeybindInputs;
}

// One code held: a key in the keyboard state, or a mouse button in the mask (read only when asked).
bool code_held(int32_t code, const uint8_t* keys, uint32_t* mouse, bool* mouse_read)
{
    // Code 513 tests bit 0 of the mouse mask and 517 tests bit 4.
    if (code >= kKeyMouseFirst && code <= kKeyMouseLast) {
        if (!*mouse_read) {
            *mouse = platform::sdl_mouse_buttons();
            *mouse_read = true;
        }
        return (*mouse >> (code - kKeyMouseFirst)) & 1u;
    }
    // The range test keeps the index inside keys, which must hold at least 512 bytes. Code 0,
    // negative codes and 512 are not held, whatever the setters stored.
    return code > 0 && code <= kKeyScancodeLast && keys[code] != 0;
}

// Make a new one for each query: it reads the mouse at most once, so all inputs of that query see
// the same button state. The player index p counts from 0.
struct HeldTest {
    const uint8_t* keys;
    int p;
    uint32_t mouse = 0;
    bool mouse_read = false;
    bool operator()(int input)
    {
        return code_held(s_tables.binds[p][input], keys, &mouse, &mouse_read) ||
               code_held(s_tables.alt_binds[p][input], keys, &mouse, &mouse_read);
    }
};

bool write_file()
{
    // The path is empty until init has run and again after a reset; the file then goes to the
    // working folder.
    const char* path = s_ini_path[0] ? s_ini_path : kFileName;
    std::string error;
    if (!keybind_save(path, kHeader, int(std::size(kHeader)), kRuntimeLayout, s_tables.binds, s_tables.alt_binds,
                      &error)) {
        std::fprintf(stderr, "[Keybinds] Could not write %s (%s)\n", path, error.c_str());
        return false;
    }
    std::printf("[Keybinds] Wrote %s\n", path);
    return true;
}

void stick_axis(HeldTest& held, int low, int high, uint8_t* byte)
{
    // The high end is written second, so it wins when both directions are held. With neither held
    // the byte keeps the caller's value.
    if (held(low))
        *byte = kStickLow;
    if (held(high))
        *byte = kStickHigh;
}

}  // namespace

const char* psx_keybinds_path_for(const char* hint, char* out, int size)
{
    std::string path;
    if (hint == nullptr || hint[0] == '\0') {
        path = kFileName;
    } else {
        const std::string h(hint);
        const size_t sep = h.find_last_of("/\\");
        // Only the last part of the path is searched for a dot, so a dotted parent folder does not
        // make the hint look like a file.
        const std::string last = sep == std::string::npos ? h : h.substr(sep + 1);
        // Programs here have no extension: an existing file is a file whatever its name.
        struct stat st {};
        const bool exists = ::stat(hint, &st) == 0;
        // If nothing exists there, "bin/pad" counts as a folder and gives "bin/pad/keybinds.ini",
        // while "bin/pad.exe" gives "bin/keybinds.ini".
        const bool folder = exists ? S_ISDIR(st.st_mode) : last.find('.') == std::string::npos;
        if (h.back() == '/' || h.back() == '\\')
            path = h + kFileName;
        else if (folder)
            path = h + "/" + kFileName;
        else
            path = sep == std::string::npos ? std::string(kFileName) : h.substr(0, sep + 1) + kFileName;
    }
    // A path longer than the buffer is cut short, still with its terminator.
    if (out != nullptr && size > 0)
        std::snprintf(out, size_t(size), "%s", path.c_str());
    return out;
}

void psx_keybinds_reset_all()
{
    keybind_defaults(kRuntimeLayout, s_tables.binds, s_tables.alt_binds);
    s_ini_path[0] = '\0';
}

void psx_keybinds_init(const char* hint)
{
    psx_keybinds_path_for(hint, s_ini_path, kPathBytes);
    std::ifstream in(s_ini_path);
    if (!in) {
        struct stat st {};
        // Only a file that is truly absent is created; any other failure to open it falls through
        // to the message below.
        if (::stat(s_ini_path, &st) != 0 && errno == ENOENT) {
            write_file();
            return;
        }
        // Never replace a file the player may have edited only because it cannot be read now.
        std::fprintf(stderr, "[Keybinds] Cannot read %s (%s); using the binds in memory\n", s_ini_path,
                     std::strerror(errno));
        return;
    }
    // Inputs without a line keep their value in memory, so a short file changes only the binds it
    // names.
    keybind_read(in, kRuntimeLayout, s_tables.binds, s_tables.alt_binds);
    // Must follow the read, as it looks for players left without a single primary.
    keybind_refill_empty_players(kRuntimeLayout, s_tables.binds);
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

const int32_t (*psx_keybinds_get())[24] { return s_tables.binds; }

int psx_keybinds_pad_word(const uint8_t* keys, int player)
{
    if (keys == nullptr || player < 1 || player > kKeybindPlayers)
        return -1;
    HeldTest held{keys, player - 1};
    // Starts with all bits set and clears one per held input: cross alone clears 0x4000, leaving
    // 0xBFFF in the low 16 bits. With nothing held the result is -1, the same as for a bad
    // argument.
    int word = -1;
    for (int i = 0; i < kKeybindInputs; ++i)
        if (kRuntimeInputOrder[i].mask != 0 && held(i))
            word &= ~int(kRuntimeInputOrder[i].mask);
    return word;
}

void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t out[4])
{
    if (keys == nullptr || out == nullptr || player < 1 || player > kKeybindPlayers)
        return;
    HeldTest held{keys, player - 1};
    // Each pair is low end first, so left and up give 0, right and down 255. The bytes run left X,
    // left Y, right X, right Y.
    stick_axis(held, kLsLeft, kLsRight, &out[0]);
    stick_axis(held, kLsUp, kLsDown, &out[1]);
    stick_axis(held, kRsLeft, kRsRight, &out[2]);
    stick_axis(held, kRsUp, kRsDown, &out[3]);
}

int psx_keybinds_dpad_active(const uint8_t* keys, int player)
{
    if (keys == nullptr || player < 1 || player > kKeybindPlayers)
        return 0;
    HeldTest held{keys, player - 1};
    for (int i = 0; i < kDpadInputs; ++i)
        if (held(i))
            return 1;
    return 0;
}

int psx_keybinds_button_count() { return kKeybindInputs; }

const char* psx_keybinds_button_name(int index)
{
    return index >= 0 && index < kKeybindInputs ? kRuntimeInputOrder[index].name : "?";
}

const char* psx_keybinds_button_label(int index)
{
    return index >= 0 && index < kKeybindInputs ? kRuntimeInputOrder[index].label : "?";
}

int32_t psx_keybinds_get_button(int player, int index)
{
    return valid(player, index) ? s_tables.binds[player - 1][index] : 0;
}

void psx_keybinds_set_button(int player, int index, int32_t code)
{
    if (valid(player, index))
        s_tables.binds[player - 1][index] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int index)
{
    return valid(player, index) ? s_tables.alt_binds[player - 1][index] : 0;
}

void psx_keybinds_set_button_alt(int player, int index, int32_t code)
{
    if (valid(player, index))
        s_tables.alt_binds[player - 1][index] = code;
}

void psx_keybinds_reset_player(int player)
{
    if (player < 1 || player > kKeybindPlayers)
        return;
    // Uses the input index as the column directly, which holds because the runtime layout maps
    // each input to itself.
    for (int i = 0; i < kKeybindInputs; ++i) {
        s_tables.binds[player - 1][i] = kRuntimeInputOrder[i].default_code;
        s_tables.alt_binds[player - 1][i] = kKeyUnbound;
    }
}

bool psx_keybinds_save() { return write_file(); }
