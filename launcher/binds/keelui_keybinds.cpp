/*
 * Stores one key per input for two players, reads and writes them as an ini file, and turns a
 * keyboard state array into a pad word. The binds hold defaults from program start; init picks the
 * file path and overlays what the file says, and save writes to that same path. The setters change
 * memory alone, so a caller has to save afterwards to keep an edit. Everything is indexed by the
 * order of kInputs.
 */
#include "launcher/binds/keelui_keybinds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "config/binds/keybind_file.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"

namespace {

constexpr int kPathBytes = 512;
constexpr size_t kFileNameRoom = 14;
constexpr int kNameWidth = 7;
constexpr const char* kFileName = "keybinds.ini";

// One row ties together the name used in the file, player 1's default scancode and the bit in the
// pad word. A default of 0 leaves the input unbound.
struct GenericInput {
    const char* name;
    int32_t default_p1;
    int bit;  // in the pad word; -1 when the word has no bit for it
};
constexpr GenericInput kInputs[kGenericInputs] = {
    {"a", 27, 3},        {"b", 29, 11},     {"x", 22, 2},     {"y", 4, 10},     {"l", 6, 1},     {"r", 25, 0},
    {"start", 40, 8},    {"select", 229, 9}, {"up", 82, 7},   {"down", 81, 6},  {"left", 80, 5}, {"right", 79, 4},
    {"l2", 20, -1},      {"r2", 8, -1},     {"l3", 0, -1},    {"r3", 0, -1},
};

constexpr const char* kHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Player 2 is unbound by default \u2014 fill in keys to enable a second",
    "# keyboard player.",
};

int32_t s_binds[kGenericPlayers][kGenericInputs];
char s_path[kPathBytes] = "keybinds.ini";

int player_row(int player) { return player == 2 ? 1 : 0; }

void set_defaults(int row)
{
    for (int i = 0; i < kGenericInputs; ++i)
        s_binds[row][i] = row == 0 ? kInputs[i].default_p1 : kKeyUnbound;
}

// The constructor runs during static initialization, so the getters give sensible binds even
// before init is called. Init does not reset the table itself: inputs absent from the file keep
// whatever memory holds.
struct Defaults {
    Defaults()
    {
        set_defaults(0);
        set_defaults(1);
    }
} s_defaults;

std::string_view trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

void read_file(std::istream& in)
{
    int row = -1;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[player1]" the bracket is at index 8, so seven characters from index 1 give
            // "player1". With the bracket missing, the count becomes huge and substr takes the
            // rest of the line. An unknown section sets row to -1, and its entries are skipped.
            const std::string_view name = line.substr(1, line.find(']') - 1);
            row = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const size_t eq = line.find('=');
        if (row < 0 || eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        // Copied into a string because the lookup takes a null-terminated pointer, which a view
        // into the line cannot give.
        const std::string value(trim(line.substr(eq + 1)));
        for (int i = 0; i < kGenericInputs; ++i)
            if (key == kInputs[i].name)
                s_binds[row][i] = keybind_code_from_name(value.c_str(), KeyNames::kKeyboardOnly);
    }
}

}  // namespace

// Keeps the hint's folder and swaps its file name: "cfg/game.ini" gives "cfg/keybinds.ini". A hint
// without a separator gives the bare file name.
const char* keelui_keybinds_path_for(const char* hint, char* out, int size)
{
    std::string path = kFileName;
    if (hint && hint[0]) {
        const std::string h(hint);
        const size_t sep = h.find_last_of("/\\");
        // The folder, separator included, plus 14 bytes must fit in 511, so up to 497 bytes of
        // folder are accepted. A longer one falls back to the bare name instead of yielding a path
        // cut in the middle.
        if (sep != std::string::npos && sep + 1 + kFileNameRoom <= size_t(kPathBytes - 1))
            path = h.substr(0, sep + 1) + kFileName;
    }
    launcher_copy_text(out, size_t(size), path.c_str());
    return out;
}

void keelui_keybinds_init(const char* hint)
{
    keelui_keybinds_path_for(hint, s_path, kPathBytes);
    std::ifstream in(s_path);
    if (in) {
        read_file(in);
        std::printf("[Keybinds] Loaded %s\n", s_path);
        return;
    }
    // Failing to open is not proof that the file is missing. A new file is written just when stat
    // reports ENOENT; in other cases the existing file is left alone, since saving here would
    // replace the user's binds.
    struct stat st {};
    if (::stat(s_path, &st) == 0 || errno != ENOENT) {
        std::fprintf(stderr, "[Keybinds] Cannot read %s (%s); using the binds in memory\n", s_path, std::strerror(errno));
        return;
    }
    keelui_keybinds_save();
}

const int32_t (*keelui_keybinds_get())[kGenericInputs] { return s_binds; }
const char* keelui_keybinds_file() { return s_path; }
int keelui_keybinds_button_count() { return kGenericInputs; }

const char* keelui_keybinds_button_name(int index)
{
    return index >= 0 && index < kGenericInputs ? kInputs[index].name : "?";
}

int32_t keelui_keybinds_get_button(int player, int index)
{
    return index >= 0 && index < kGenericInputs ? s_binds[player_row(player)][index] : kKeyUnbound;
}

void keelui_keybinds_set_button(int player, int index, int32_t code)
{
    if (index >= 0 && index < kGenericInputs)
        s_binds[player_row(player)][index] = code;
}

void keelui_keybinds_reset_player(int player) { set_defaults(player_row(player)); }

// Builds the complete text in memory and replaces the file with it, so comments or extra lines
// added by hand do not survive a save. Names are padded to seven columns, as in "start   =
// Return".
bool keelui_keybinds_save(std::string* error)
{
    std::string text;
    for (const char* line : kHeader)
        text += std::string(line) + "\n";
    text += "\n";
    char line[128];
    for (int row = 0; row < kGenericPlayers; ++row) {
        std::snprintf(line, sizeof line, "[player%d]\n", row + 1);
        text += line;
        for (int i = 0; i < kGenericInputs; ++i) {
            std::snprintf(line, sizeof line, "%-*s = %s\n", kNameWidth, kInputs[i].name,
                          keybind_code_name(s_binds[row][i]).c_str());
            text += line;
        }
        text += "\n";
    }
    if (!platform::write_file_atomic(s_path, text, error))
        return false;
    std::printf("[Keybinds] Wrote %s\n", s_path);
    return true;
}

// The keys array must have an entry for every scancode up to kKeyScancodeLast. With the defaults,
// player 1 holding scancodes 40 (start) and 82 (up) gives 1<<8 | 1<<7 = 384.
int keelui_keybinds_read_player(const uint8_t* keys, int player)
{
    if (keys == nullptr)
        return 0;
    int word = 0;
    for (int i = 0; i < kGenericInputs; ++i) {
        const int32_t code = s_binds[player_row(player)][i];
        // Inputs without a bit, unbound inputs and codes beyond the scancode range are skipped
        // before keys is indexed, which keeps the index inside the array.
        if (kInputs[i].bit >= 0 && code > 0 && code <= kKeyScancodeLast && keys[code] != 0)
            word |= 1 << kInputs[i].bit;
    }
    return word;
}
