/*
 * Keeps gamepad mappings in memory and in an ini file: one global mapping, s_global, and up to
 * kPadProfiles profiles in s_maps, each known by a pad's guid. Every public call goes through
 * ensure_init, which reloads when the path changes and may repair and rewrite the file. An edit
 * takes a Snapshot, changes a profile and calls save_or_undo, so a failed save brings the old
 * state back. write_ini rebuilds the mapping sections from memory and carries the file's other
 * sections over. An empty source string means unbound.
 */
#include "launcher/binds/psx_pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/binds/keybind_file.h"
#include "launcher/model/launcher_model_record.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/sdl_shim.h"

namespace {

constexpr size_t kPathBytes = 1024;
constexpr size_t kSourceBytes = 48;
constexpr size_t kGuidBytes = 40;
constexpr size_t kNameBytes = 64;
constexpr size_t kLineLimit = 255;
constexpr size_t kSectionLimit = 95;
constexpr size_t kKeyLimit = 31;
constexpr int kDefaultDeadzonePct = 10;
constexpr int kMaxDeadzonePct = 100;
constexpr int kCardinals = 4;
constexpr size_t kGuidTail = 8;
constexpr const char* kDefaultFile = "input.ini";
constexpr const char* kGamepadName = "Gamepad";

constexpr const char* kDefaultHeader =
    "; Corvane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n\n"
    "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n";

// The sources in the launcher order of the 24 inputs.
constexpr const char* kPsxPadDefaults[kKeybindInputs] = {
    "dpup",  "dpdown", "dpleft", "dpright", "y",       "b",       "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};

using Sources = char[kKeybindInputs][kSourceBytes];

// One pad's mapping. It has to stay plain bytes, with no std::string member, because Snapshot
// saves and restores it by memcpy.
struct Profile {
    char guid[kGuidBytes];
    char name[kNameBytes];
    // While 1, kui_psx_pad_binds_remember does not replace a name that is set.
    int name_custom;
    // In percent, 0 to 100.
    int deadzone;
    Sources src;
    // 0 marks a free slot, which alloc_map may take.
    int used;
};

char s_path[kPathBytes];
bool s_init = false;
Sources s_global;
Profile s_maps[kPadProfiles];

// Goes from the launcher's order to the runtime's, as the names are kept in the latter.
const char* input_name(int launcher_index) { return kRuntimeInputOrder[kLauncherInputOrder[launcher_index]].name; }

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

void set_defaults(Sources src)
{
    for (int i = 0; i < kKeybindInputs; ++i)
        launcher_copy_text(src[i], kSourceBytes, kPsxPadDefaults[i]);
}

// The match is exact. load_ini stores guids in lower case, so a guid has to come in lower case to
// find a loaded profile.
Profile* find(const char* guid)
{
    if (guid == nullptr || guid[0] == '\0')
        return nullptr;
    for (Profile& p : s_maps)
        if (p.used && std::strcmp(p.guid, guid) == 0)
            return &p;
    return nullptr;
}

// A new profile starts from the global mapping, an unbound global input from its default.
Profile* alloc_map(const char* guid)
{
    for (Profile& p : s_maps) {
        if (p.used)
            continue;
        p = Profile{};
        launcher_copy_text(p.guid, kGuidBytes, guid);
        p.deadzone = kDefaultDeadzonePct;
        p.used = 1;
        for (int i = 0; i < kKeybindInputs; ++i)
            launcher_copy_text(p.src[i], kSourceBytes, s_global[i][0] ? s_global[i] : kPsxPadDefaults[i]);
        return &p;
    }
    return nullptr;
}

Profile* find_or_alloc(const char* guid)
{
    if (guid == nullptr || guid[0] == '\0')
        return nullptr;
    Profile* p = find(guid);
    return p ? p : alloc_map(guid);
}

int clamp_deadzone(int v) { return std::clamp(v, 0, kMaxDeadzonePct); }

// Takes the leading number, so "15%" gives 15; text with no number, or one too large for int,
// gives 0.
int parse_int(std::string_view text)
{
    try {
        return std::stoi(std::string(text));
    } catch (...) {
        return 0;
    }
}

// Keeps the first source of a comma list: "DPUP, a" becomes "dpup". The words none and disabled
// become the empty string, which append_sources writes as none again.
void read_source(std::string_view value, char* out)
{
    std::string v(value.substr(0, kSourceBytes - 1));
    v = lower(trim(std::string_view(v).substr(0, std::string_view(v).find(','))));
    launcher_copy_text(out, kSourceBytes, v == "none" || v == "disabled" ? "" : v.c_str());
}

// Finds the launcher index for a key of the file, lowered before comparing; -1 for an unknown key,
// which load_ini ignores.
int input_index(std::string_view key)
{
    const std::string k = lower(key.substr(0, kKeyLimit));
    for (int i = 0; i < kKeybindInputs; ++i)
        if (k == input_name(i))
            return i;
    return -1;
}

// Replaces the whole mapping with the text's, laid over the defaults. A profile is created where
// its guid first appears, in [gamepads] or in its own section, and starts from the global mapping
// as read so far, so only a [mapping] section above that point counts for it.
void load_ini(const std::string& text)
{
    set_defaults(s_global);
    for (Profile& p : s_maps)
        p = Profile{};
    enum { kOther, kGlobal, kGamepads, kProfile } section = kOther;
    Profile* profile = nullptr;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kLineLimit)
            raw.resize(kLineLimit);
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[mapping]" the closing bracket is at 8, so 7 characters are taken. Without one,
            // npos - 1 still reaches past the end and the rest of the line is the name.
            const std::string name = lower(line.substr(1, line.find(']') - 1).substr(0, kSectionLimit));
            section = kOther;
            if (name == "mapping") {
                section = kGlobal;
            } else if (name == "gamepads") {
                section = kGamepads;
            } else if (name.starts_with("mapping.") && name.size() > 8) {
                const std::string guid = name.substr(8, kGuidBytes - 1);
                profile = find_or_alloc(guid.c_str());
                // With no slot left the section is skipped, so profile is never null while section
                // is kProfile.
                section = profile ? kProfile : kOther;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || section == kOther)
            continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (section == kGamepads) {
            const std::string guid = lower(key.substr(0, kGuidBytes - 1));
            if (Profile* p = find_or_alloc(guid.c_str()))
                launcher_copy_text(p->name, kNameBytes, std::string(value).c_str());
            continue;
        }
        const std::string lkey = lower(key);
        if (section == kProfile && lkey == "deadzone") {
            profile->deadzone = clamp_deadzone(parse_int(value));
        } else if (section == kProfile && lkey == "name_custom") {
            profile->name_custom = parse_int(value) != 0 ? 1 : 0;
        } else if (section == kProfile && lkey == "name") {
            // A name from [gamepads] wins; this key only fills in a missing one.
            if (profile->name[0] == '\0')
                launcher_copy_text(profile->name, kNameBytes, std::string(value).c_str());
        } else if (const int i = input_index(key); i >= 0) {
            read_source(value, section == kGlobal ? s_global[i] : profile->src[i]);
        }
    }
}

// A capture that put one d-pad direction on another while that one still has it heals back.
bool heal_dpad_cardinal_collisions(Sources src)
{
    bool changed = false;
    for (int i = 0; i < kCardinals; ++i) {
        if (src[i][0] == '\0' || std::strcmp(src[i], kPsxPadDefaults[i]) == 0)
            continue;
        // Input 0 holding "dpdown" while input 1 holds it too goes back to "dpup". A swap, with 0
        // on "dpdown" and 1 on "dpup", is left alone because the two sources differ.
        for (int j = 0; j < kCardinals; ++j)
            if (j != i && std::strcmp(src[i], kPsxPadDefaults[j]) == 0 && std::strcmp(src[j], src[i]) == 0) {
                launcher_copy_text(src[i], kSourceBytes, kPsxPadDefaults[i]);
                changed = true;
                break;
            }
    }
    return changed;
}

// True for the sections write_ini builds from memory. It must know each of them, or the old copy
// would stay in the file beside the new one.
bool regenerated_header(std::string_view line)
{
    const std::string_view t = trim(line);
    if (!t.starts_with('['))
        return false;
    const std::string name = lower(t.substr(1, t.find(']') - 1));
    return name == "mapping" || name.starts_with("mapping.") || name == "gamepads";
}

void append_sources(std::string* out, const Sources src)
{
    char line[kLineLimit + 1];
    for (int i = 0; i < kKeybindInputs; ++i) {
        // An unbound input is written as none and not left out, or a reload would give it a global
        // or default source again.
        std::snprintf(line, sizeof line, "%-9s = %s\n", input_name(i), src[i][0] ? src[i] : "none");
        *out += line;
    }
    *out += "\n";
}

// Saves the mapping to s_path. Lines under other sections keep their order; a regenerated section
// is dropped up to the next header, comments included, and the fresh ones follow at the end.
bool write_ini(std::string* error)
{
    std::string existing, why;
    bool exists = false;
    if (!platform::read_text_file(s_path, &existing, &exists, &why)) {
        // A file that cannot be read is never written over: its other sections would be lost.
        if (error != nullptr)
            *error = "it cannot be read (" + why + ")";
        return false;
    }
    std::string out;
    bool dropping = false;
    std::istringstream in(existing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (trim(line).starts_with('['))
            dropping = regenerated_header(line);
        if (!dropping)
            out += line + "\n";
    }
    // Nothing was kept: the file is missing, or held nothing besides the regenerated sections.
    if (out.empty())
        out = kDefaultHeader;
    char text[kLineLimit + 1];
    bool any_named = false;
    for (const Profile& p : s_maps)
        any_named = any_named || (p.used && p.name[0]);
    if (any_named) {
        out += "[gamepads]\n";
        for (const Profile& p : s_maps)
            if (p.used && p.name[0])
                out += std::string(p.guid) + " = " + p.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    append_sources(&out, s_global);
    for (const Profile& p : s_maps) {
        if (!p.used)
            continue;
        out += "[mapping." + std::string(p.guid) + "]\n";
        std::snprintf(text, sizeof text, "%-9s = %d\n%-9s = %d\n", "deadzone", clamp_deadzone(p.deadzone),
                      "name_custom", p.name_custom ? 1 : 0);
        out += text;
        append_sources(&out, p.src);
    }
    return platform::write_file_atomic(s_path, out, error != nullptr ? error : &why);
}

// The mapping as it was before an edit, put back when the edit cannot be saved.
struct Snapshot {
    Sources global;
    Profile maps[kPadProfiles];
    // Take it before find_or_alloc: that call may fill a free slot, and the undo must empty it
    // again.
    Snapshot()
    {
        std::memcpy(global, s_global, sizeof global);
        std::memcpy(maps, s_maps, sizeof maps);
    }
    bool save_or_undo(std::string* error) const
    {
        if (write_ini(error))
            return true;
        std::memcpy(s_global, global, sizeof global);
        std::memcpy(s_maps, maps, sizeof maps);
        return false;
    }
};

// Makes the mapping in memory that of the wanted file. Another path drops the old mapping without
// a save, as each edit was already saved or undone. s_path is set early because write_ini saves
// there.
void ensure_init(const char* path)
{
    const char* wanted = path && path[0] ? path : kDefaultFile;
    if (s_init && std::strcmp(s_path, wanted) == 0)
        return;
    launcher_copy_text(s_path, sizeof s_path, wanted);
    std::string text;
    bool exists = false;
    const bool readable = platform::read_text_file(s_path, &text, &exists, nullptr);
    load_ini(text);
    bool healed = heal_dpad_cardinal_collisions(s_global);
    // The heal call stands first in the ||, or an earlier true would skip the later profiles.
    for (Profile& p : s_maps)
        if (p.used)
            healed = heal_dpad_cardinal_collisions(p.src) || healed;
    // A file in which no line starts with ls_ or rs_ is rewritten below, which gives it lines for
    // all 24 inputs.
    bool has_sticks = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && !has_sticks) {
        const std::string_view t = trim(line);
        has_sticks = t.starts_with("ls_") || t.starts_with("rs_");
    }
    // An unreadable file is left alone. If this write fails, the mapping in memory still serves.
    if (readable && (!exists || healed || !has_sticks))
        write_ini(nullptr);
    s_init = true;
}

}  // namespace

void kui_psx_pad_binds_init(const char* path)
{
    s_init = false;
    ensure_init(path);
}

// Gives 1 when the pad's profile is saved, and 0 for an empty guid, no free slot or a failed save.
int kui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone)
{
    ensure_init(path);
    const Snapshot before;
    Profile* p = find_or_alloc(guid);
    if (p == nullptr)
        return 0;
    // The generic "Gamepad" never replaces a name, and a custom name stays unless it is empty.
    if (name && name[0] && std::strcmp(name, kGamepadName) != 0 && (!p->name_custom || p->name[0] == '\0'))
        launcher_copy_text(p->name, kNameBytes, name);
    // Negative keeps the profile's value; 150 is stored as 100.
    if (deadzone >= 0)
        p->deadzone = std::min(deadzone, kMaxDeadzonePct);
    return before.save_or_undo(nullptr) ? 1 : 0;
}

bool kui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone,
                                    std::string* error)
{
    ensure_init(path);
    const Snapshot before;
    Profile* p = find_or_alloc(guid);
    if (p == nullptr)
        return true;
    if (name && name[0])
        launcher_copy_text(p->name, kNameBytes, name);
    p->name_custom = custom != 0 ? 1 : 0;
    // Here a negative value means the default of 10 percent, not the value already stored.
    p->deadzone = deadzone < 0 ? kDefaultDeadzonePct : std::min(deadzone, kMaxDeadzonePct);
    return before.save_or_undo(error);
}

bool kui_psx_pad_binds_rename(const char* path, const char* guid, const char* name, std::string* error)
{
    ensure_init(path);
    if (name == nullptr || name[0] == '\0')
        return true;
    const Snapshot before;
    Profile* p = find_or_alloc(guid);
    if (p == nullptr)
        return true;
    launcher_copy_text(p->name, kNameBytes, name);
    // Marks the name as custom, so that kui_psx_pad_binds_remember leaves it alone.
    p->name_custom = 1;
    return before.save_or_undo(error);
}

bool kui_psx_pad_binds_delete(const char* path, const char* guid, std::string* error)
{
    ensure_init(path);
    // Uses find and not find_or_alloc, as deleting an unknown pad must not create a profile. The
    // pointer leads into s_maps, so clearing it frees the slot, and the next write no longer lists
    // the pad.
    Profile* p = find(guid);
    if (p == nullptr)
        return true;
    const Snapshot before;
    *p = Profile{};
    return before.save_or_undo(error);
}

bool kui_psx_pad_binds_set(const char* path, const char* guid, int index, int32_t kind, int32_t sdl_id,
                           int32_t direction, std::string* error)
{
    ensure_init(path);
    if (index < 0 || index >= kKeybindInputs)
        return true;
    if (guid == nullptr || guid[0] == '\0')
        return true;
    const Snapshot before;
    Profile* p = find_or_alloc(guid);
    if (p == nullptr) {
        // The capture is not kept: telling it apart from a saved one is the caller's to show.
        if (error != nullptr)
            *error = "no free gamepad profile: " + std::to_string(kPadProfiles) + " are in use";
        return false;
    }
    // Stays empty for any other kind, which is stored as unbound in this profile.
    std::string source;
    if (kind == kPadSourceKindButton) {
        source = platform::sdl_gamepad_button_name(sdl_id);
    } else if (kind == kPadSourceKindAxis) {
        const char* axis = platform::sdl_gamepad_axis_name(sdl_id);
        // Axis name plus sign: "leftx" with direction -1 gives "leftx-"; 0 and above give "+".
        source = std::string(axis[0] ? axis : "axis") + (direction < 0 ? "-" : "+");
    }
    launcher_copy_text(p->src[index], kSourceBytes, source.c_str());
    return before.save_or_undo(error);
}

bool kui_psx_pad_binds_reset(const char* path, const char* guid, std::string* error)
{
    ensure_init(path);
    const Snapshot before;
    Profile* p = find_or_alloc(guid);
    if (p == nullptr)
        return true;
    // Only the sources go back; the name, its custom flag and the deadzone stay.
    set_defaults(p->src);
    return before.save_or_undo(error);
}

void kui_psx_pad_binds_label(const char* path, const char* guid, int index, char* out, size_t size)
{
    ensure_init(path);
    if (out == nullptr || size < 1)
        return;
    if (index < 0 || index >= kKeybindInputs) {
        launcher_copy_text(out, size, "(unbound)");
        return;
    }
    const Profile* p = find(guid);
    // The profile's source comes first, then the global one, then the default, so there is a text
    // even for a pad with no profile.
    const char* text = p && p->src[index][0] ? p->src[index] : s_global[index][0] ? s_global[index] : kPsxPadDefaults[index];
    launcher_copy_text(out, size, text);
}

int kui_psx_pad_binds_known_count(const char* path)
{
    ensure_init(path);
    return int(std::count_if(std::begin(s_maps), std::end(s_maps), [](const Profile& p) { return p.used != 0; }));
}

// position counts the used slots in s_maps order: with slots 0 and 2 used, position 1 is slot 2.
// Returns 0 when there is no such position.
int kui_psx_pad_binds_known_at(const char* path, int position, char* guid, size_t guid_size, char* name,
                               size_t name_size)
{
    ensure_init(path);
    int seen = 0;
    for (const Profile& p : s_maps) {
        if (!p.used || seen++ != position)
            continue;
        launcher_copy_text(guid, guid_size, p.guid);
        if (p.name[0] && std::strcmp(p.name, kGamepadName) != 0) {
            launcher_copy_text(name, name_size, p.name);
        } else {
            // A pad with no name of its own is shown by the last 8 characters of its guid, to tell
            // it from others.
            const size_t len = std::strlen(p.guid);
            const std::string shown =
                len < kGuidTail ? std::string("Controller") : "Controller \u2026" + std::string(p.guid + len - kGuidTail);
            launcher_copy_text(name, name_size, shown.c_str());
        }
        return 1;
    }
    return 0;
}

void kui_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size)
{
    ensure_init(path);
    const Profile* p = find(guid);
    launcher_copy_text(out, size, p ? p->name : "");
}

int kui_psx_pad_binds_name_is_custom(const char* path, const char* guid)
{
    ensure_init(path);
    const Profile* p = find(guid);
    return p ? p->name_custom : 0;
}

int kui_psx_pad_binds_deadzone(const char* path, const char* guid)
{
    ensure_init(path);
    const Profile* p = find(guid);
    return p ? clamp_deadzone(p->deadzone) : kDefaultDeadzonePct;
}
