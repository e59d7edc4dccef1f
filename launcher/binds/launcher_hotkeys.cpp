/*
 * Turns a captured key and its modifiers into text such as "Ctrl+R", stores it in the KeyMap
 * section of config.ini and keeps the model's hotkey labels in step. Loading starts from built-in
 * defaults and lays the file's entries over them. The hotkey index ties together the ini key, the
 * default and the label.
 */
#include "launcher/binds/launcher_hotkeys.h"

#include <string>
#include <vector>

#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/launcher_ini.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/sdl_shim.h"

namespace {

constexpr size_t kValueLimit = 63;
constexpr const char* kKeyMapSection = "KeyMap";
constexpr const char* kUnboundLabel = "(unbound)";

constexpr const char* kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",   "Reset",         "Pause",         "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",     "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",  "SolarLive",     "Rewind",        "SaveStateMenu"};
// Matched to kHotkeyKey by position, though the lines break differently: entry 7, "Keypad +",
// belongs to VolumeUp. Insert or remove entries in both tables together.
constexpr const char* kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8", "F7"};

}  // namespace

const char* launcher_hotkey_key(int index)
{
    return index >= 0 && index < kLauncherHotkeyCount ? kHotkeyKey[index] : nullptr;
}

void launcher_hotkey_value(int32_t key, uint16_t modifiers, char* out, int size)
{
    const char* name = key != 0 ? platform::sdl_key_name(key) : "";
    std::string value;
    // Without a key name the result is empty even if modifiers are held. Otherwise the prefixes
    // have a fixed order, so P with Shift and Ctrl gives "Ctrl+Shift+P".
    if (name && name[0]) {
        if (modifiers & platform::kSdlModCtrl)
            value += "Ctrl+";
        if (modifiers & platform::kSdlModAlt)
            value += "Alt+";
        if (modifiers & platform::kSdlModShift)
            value += "Shift+";
        value += name;
    }
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    launcher_copy_text(out, size_t(size), value.c_str());
}

bool launcher_binds_set_hotkey(LauncherModel* m, int index, int32_t key, uint16_t modifiers)
{
    // True means that no write failed, so an index out of range and a null model also return it.
    if (index < 0 || index >= kLauncherHotkeyCount)
        return true;
    char value[kValueLimit + 1];
    launcher_hotkey_value(key, modifiers, value, sizeof value);
    if (m == nullptr)
        return true;
    std::string error;
    // Without a config path the write is skipped and only the label changes.
    if (m->config_ini_path && !launcher_ini_kv_write(m->config_ini_path, kKeyMapSection, kHotkeyKey[index], value, &error)) {
        // The label keeps what the file still says, so the page never shows a hotkey the game will not use.
        launcher_note_bind_failure(m, m->config_ini_path, error);
        return false;
    }
    m->bind_message[0] = '\0';
    launcher_copy_text(m->hotkey_text[index], kLauncherBindTextBytes, value[0] ? value : kUnboundLabel);
    return true;
}

void launcher_binds_load_hotkey_labels(LauncherModel* m, const char* path)
{
    if (m == nullptr)
        return;
    // Defaults go in first, so a missing section or key leaves a usable label.
    for (int i = 0; i < kLauncherHotkeyCount; ++i)
        launcher_copy_text(m->hotkey_text[i], kLauncherBindTextBytes, kHotkeyDef[i]);
    std::vector<LauncherIniEntry> entries;
    if (!launcher_ini_kv_read(path, kKeyMapSection, &entries))
        return;
    // Entries are applied in order, so the last of several entries for the same hotkey wins.
    for (const LauncherIniEntry& e : entries)
        for (int i = 0; i < kLauncherHotkeyCount; ++i)
            if (launcher_ini_key_is(e.key, kHotkeyKey[i]))
                launcher_copy_text(m->hotkey_text[i], kLauncherBindTextBytes, e.value.c_str());
}
