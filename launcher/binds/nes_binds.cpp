/*
 * Holds two players' keys, the camera keys and the Zapper switches in s_tables and keeps them in
 * step with an ini file. The first call loads the store: defaults, then the file's values over
 * them, with the file created or completed where needed. After that the getters read memory only.
 * An edit changes s_tables, then writes just its own entries under their section; both steps run
 * inside bind_store_edit, so a failed write takes the change back. Once the store is loaded, the
 * path of a get or an edit only picks the file to write.
 */
#include "launcher/binds/nes_binds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "config/binds/keybind_file.h"
#include "launcher/binds/bind_store_file.h"
#include "launcher/launcher_ini.h"
#include "platform/atomic_file.h"

namespace {

// This order is the input index of the public functions; the player defaults below and
// s_tables.keys follow it.
constexpr const char* kNesKbKeyName[kNesKeys] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr int32_t kNesDefaultsP1[kNesKeys] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int32_t kNesDefaultsP2[kNesKeys] = {26, 22, 4, 7, 14, 15, 49, 229};
// Used only for the line order of a new file; each number is an index into kNesKbKeyName.
constexpr int kRunnerOrder[kNesKeys] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
constexpr const char* kNesCameraKeyName[kNesCameraKeys] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Keypad 8, 2, 4, 6, 7, 9, +, -, 1, 3, 5, 0.
constexpr int32_t kNesCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
constexpr const char* kDefaultPath = "keybinds.ini";

constexpr const char* kNewFileTail =
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
// Fixed text for a new file: no function here edits the gamepad sections, and read_file skips
// them.
constexpr const char* kGamepadSection =
    "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\n"
    "deadzone = 16000\nanalog = true\n\n";

// The whole store, given to bind_store_edit as one object so that a failed edit can be undone.
struct Tables {
    int32_t keys[kNesPlayers][kNesKeys];
    int32_t camera[kNesCameraKeys];
    bool zapper_mouse = true, zapper_crosshair = true;
};
Tables s_tables;
bool s_init = false;

const char* path_or_default(const char* path) { return path && path[0] ? path : kDefaultPath; }

void defaults()
{
    for (int i = 0; i < kNesKeys; ++i) {
        s_tables.keys[0][i] = kNesDefaultsP1[i];
        s_tables.keys[1][i] = kNesDefaultsP2[i];
    }
    std::copy(std::begin(kNesCameraDefaults), std::end(kNesCameraDefaults), s_tables.camera);
    s_tables.zapper_mouse = s_tables.zapper_crosshair = true;
}

// Only these three spellings turn a switch on; any other value turns it off.
bool truthy(std::string_view v) { return v == "true" || v == "1" || v == "yes"; }

std::string key_line(const char* name, int32_t code) { return std::string(name) + " = " + keybind_code_name(code) + "\n"; }

// Builds the file from s_tables, so the defaults have to be in place before the call.
std::string new_file_text()
{
    std::string t = "# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n"
                    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    for (int p = 0; p < kNesPlayers; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int i : kRunnerOrder)
            t += key_line(kNesKbKeyName[i], s_tables.keys[p][i]);
        t += "\n";
    }
    t += "[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    t += std::string("mouse = ") + (s_tables.zapper_mouse ? "true" : "false") + "\n";
    t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    t += std::string("crosshair = ") + (s_tables.zapper_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < kNesCameraKeys; ++i)
        t += key_line(kNesCameraKeyName[i], s_tables.camera[i]);
    t += "\n";
    t += kNewFileTail;
    for (int g = 1; g <= 2; ++g)
        t += "[gamepad" + std::to_string(g) + "]\n" + kGamepadSection;
    return t;
}

// Reads the file; returns which camera keys it named.
void read_file(std::istream& in, bool camera_seen[kNesCameraKeys])
{
    enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } section = kNone;
    std::string raw;
    while (std::getline(in, raw)) {
        const BindStoreLine line = bind_store_parse_line(raw);
        if (line.kind == BindStoreLineKind::kSection) {
            const std::string_view name = line.section;
            // A section not named here, such as [gamepad1], becomes kNone, and its entries are
            // passed over.
            section = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
                                                   : name == "camera" ? kCamera : kNone;
            continue;
        }
        if (line.kind != BindStoreLineKind::kEntry)
            continue;
        const std::string_view key = line.key;
        const std::string value(line.value);
        // Below, section == kPlayer2 is 0 or 1 and serves as the player index.
        if (section == kPlayer1 || section == kPlayer2) {
            for (int i = 0; i < kNesKeys; ++i)
                if (key == kNesKbKeyName[i])
                    s_tables.keys[section == kPlayer2][i] = keybind_code_from_name(value.c_str(), KeyNames::kKeyboardOnly);
        } else if (section == kZapper) {
            if (key == "mouse")
                s_tables.zapper_mouse = truthy(value);
            else if (key == "crosshair")
                s_tables.zapper_crosshair = truthy(value);
        } else if (section == kCamera) {
            for (int i = 0; i < kNesCameraKeys; ++i)
                if (key == kNesCameraKeyName[i]) {
                    s_tables.camera[i] = keybind_code_from_name(value.c_str(), KeyNames::kKeyboardOnly);
                    // Set whatever the value was, so that kui_nes_binds_init does not add a
                    // default for a key the file already names.
                    camera_seen[i] = true;
                }
        }
    }
}

void ensure(const char* path)
{
    if (!s_init)
        kui_nes_binds_init(path);
}

LauncherIniEntry key_entry(const char* key, int32_t code) { return {key, keybind_code_name(code)}; }

// A null or empty path means kDefaultPath here as it does in the load, so both use the same file.
bool write_entries(const char* path, const char* section, const std::vector<LauncherIniEntry>& entries,
                   std::string* error)
{
    return launcher_ini_kv_write_all(path_or_default(path), section, entries, error);
}

// The player's eight keys, or the twelve camera keys, as the file's entries.
std::vector<LauncherIniEntry> player_entries(int player)
{
    std::vector<LauncherIniEntry> entries;
    for (int i = 0; i < kNesKeys; ++i)
        entries.push_back(key_entry(kNesKbKeyName[i], s_tables.keys[player][i]));
    return entries;
}

// only_missing marks the keys the file already has, and those are left out; null gives all twelve.
// With ten marked, two entries come back.
std::vector<LauncherIniEntry> camera_entries(const bool* only_missing)
{
    std::vector<LauncherIniEntry> entries;
    for (int i = 0; i < kNesCameraKeys; ++i)
        if (only_missing == nullptr || !only_missing[i])
            entries.push_back(key_entry(kNesCameraKeyName[i], s_tables.camera[i]));
    return entries;
}

const char* player_section(int player) { return player == 1 ? "player2" : "player1"; }

}  // namespace

// s_init is set before any reading, so ensure does not try a failed load again: the defaults then
// serve until the next direct call.
void kui_nes_binds_init(const char* path)
{
    const char* file = path_or_default(path);
    defaults();
    s_init = true;
    std::ifstream in(file);
    if (!in) {
        struct stat st {};
        // Only a file that does not exist is created. One that exists but cannot be opened is left
        // as it is, so the player's own lines are not replaced by defaults.
        if (::stat(file, &st) != 0 && errno == ENOENT) {
            std::string error;
            platform::write_file_atomic(file, new_file_text(), &error);
        }
        return;
    }
    bool camera_seen[kNesCameraKeys] = {};
    read_file(in, camera_seen);
    // Closed first, as write_entries may be about to change the same file.
    in.close();
    // After read_file the keys not seen still hold their defaults, so those are the values added.
    const std::vector<LauncherIniEntry> missing = camera_entries(camera_seen);
    std::string error;
    if (!missing.empty() && !write_entries(file, "camera", missing, &error))
        std::fprintf(stderr, "keybinds: %s could not be written (%s)\n", file, error.c_str());
}

// An index out of range gives 0.
int32_t kui_nes_binds_get(const char* path, int player, int input)
{
    ensure(path);
    return player >= 0 && player < kNesPlayers && input >= 0 && input < kNesKeys ? s_tables.keys[player][input] : 0;
}

bool kui_nes_binds_set(const char* path, int player, int input, int32_t code, std::string* error)
{
    ensure(path);
    if (player < 0 || player >= kNesPlayers || input < 0 || input >= kNesKeys)
        return true;
    return bind_store_edit(s_tables, [&] { s_tables.keys[player][input] = code; }, [&] {
        // Player index 0 writes to [player1] and 1 to [player2].
        return write_entries(path, player_section(player), {key_entry(kNesKbKeyName[input], code)}, error);
    });
}

bool kui_nes_binds_reset(const char* path, int player, std::string* error)
{
    ensure(path);
    if (player < 0 || player >= kNesPlayers)
        return true;
    // player_entries reads s_tables, so the defaults must be stored before the write step builds
    // its eight entries.
    return bind_store_edit(s_tables, [&] {
        for (int i = 0; i < kNesKeys; ++i)
            s_tables.keys[player][i] = player == 0 ? kNesDefaultsP1[i] : kNesDefaultsP2[i];
    }, [&] { return write_entries(path, player_section(player), player_entries(player), error); });
}

// Either pointer may be null.
void kui_nes_zapper_get(const char* path, bool* mouse, bool* crosshair)
{
    ensure(path);
    if (mouse)
        *mouse = s_tables.zapper_mouse;
    if (crosshair)
        *crosshair = s_tables.zapper_crosshair;
}

bool kui_nes_zapper_set(const char* path, bool mouse, bool crosshair, std::string* error)
{
    ensure(path);
    // Both switches are saved together, so to change one a caller passes the current value of the
    // other, from kui_nes_zapper_get.
    return bind_store_edit(s_tables, [&] {
        s_tables.zapper_mouse = mouse;
        s_tables.zapper_crosshair = crosshair;
    }, [&] {
        return write_entries(path, "zapper", {{"mouse", mouse ? "true" : "false"}, {"crosshair", crosshair ? "true" : "false"}},
                             error);
    });
}

int32_t kui_nes_camera_bind_get(const char* path, int key)
{
    ensure(path);
    // Reads 0 for a key outside 0..11.
    return key >= 0 && key < kNesCameraKeys ? s_tables.camera[key] : 0;
}

bool kui_nes_camera_bind_set(const char* path, int key, int32_t code, std::string* error)
{
    ensure(path);
    if (key < 0 || key >= kNesCameraKeys)
        return true;
    // key picks both the place in s_tables.camera and the name of the line to write, so the table
    // and kNesCameraKeyName must keep one order.
    return bind_store_edit(s_tables, [&] { s_tables.camera[key] = code; }, [&] {
        return write_entries(path, "camera", {key_entry(kNesCameraKeyName[key], code)}, error);
    });
}

bool kui_nes_camera_bind_reset(const char* path, std::string* error)
{
    ensure(path);
    // All twelve keys are written: camera_entries gets null, and it runs after the defaults are
    // back in s_tables.
    return bind_store_edit(s_tables, [] {
        std::copy(std::begin(kNesCameraDefaults), std::end(kNesCameraDefaults), s_tables.camera);
    }, [&] { return write_entries(path, "camera", camera_entries(nullptr), error); });
}
