/*
 * Turns the key section of a config file into a table of chords per action and answers the hotkey
 * tests from that table. A load clears the table, fills it line by line, then gives defaults to
 * the actions still empty; a query made before any load or reset fills in the defaults first. The
 * event, keycode and held-key tests share one template and differ in how they compare the key,
 * while the modifier groups must be equal in all three. The table is plain static state without a
 * lock.
 */
#include "host/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "platform/sdl_shim.h"

namespace {

inline constexpr int kMaxChords = 4;
inline constexpr int32_t kMaxScancode = 511;
// fgets takes at most 511 characters at a time, so the rest of a longer line reaches read_line as
// a line of its own.
inline constexpr size_t kLineBytes = 512;
inline constexpr size_t kValueChars = 255;

struct HostKeyChord {
    int32_t keycode;
    int32_t scancode;
    uint16_t mods;  // whole groups: Shift, Ctrl, Alt
};

struct HostKeyBinding {
    HostKeyChord chords[kMaxChords];
    int count;
};

HostKeyBinding s_actions[kHostKeyActionCount];
bool s_loaded = false;

// Indexed by HostKeyAction, so the order must follow the enum; the names are the keys looked up in
// the file, in either case.
const char* const kActionNames[kHostKeyActionCount] = {
    "Fullscreen", "Turbo", "VolumeUp", "VolumeDown", "DisplayPerf",
    "Rewind", "SaveStateMenu", "RuntimeMenu", "SwapControllerPorts",
};

struct Prefix {
    const char* text;
    uint16_t group;
};
const Prefix kPrefixes[] = {
    {"Shift+", platform::kSdlModShift},
    {"Ctrl+", platform::kSdlModCtrl},
    {"Alt+", platform::kSdlModAlt},
};

// One-character punctuation key names and the words the labels show for them.
struct PunctuationWord {
    const char* chars;
    const char* word;
};
const PunctuationWord kPunctuationWords[] = {
    {"'\"", "APOS"}, {"+", "PLUS"}, {",<", "COMMA"}, {"-_", "MINUS"}, {".>", "DOT"},   {"/?", "SLASH"},
    {":;", "SEMI"},  {"=", "EQUAL"}, {"[{", "LBRK"},  {"\\|", "BSLH"}, {"]}", "RBRK"}, {"`~", "GRAVE"},
};

// A chord beyond kMaxChords is dropped silently. The action is used as an index unchecked, so
// callers pass a valid one.
void bind(int action, int32_t key, int32_t scancode, uint16_t mods)
{
    HostKeyBinding& b = s_actions[action];
    if (b.count < kMaxChords)
        b.chords[b.count++] = HostKeyChord{key, scancode, mods};
}

// Gives each action without a chord its default binding; Rewind has none.
void apply_defaults()
{
    // The count is tested once, before the loop, so an action with two defaults gets both, while
    // one chord from the file keeps all its defaults out.
    auto fill = [](int action, std::initializer_list<HostKeyChord> chords) {
        if (s_actions[action].count == 0)
            for (const HostKeyChord& c : chords)
                bind(action, c.keycode, c.scancode, c.mods);
    };
    fill(kHostKeyFullscreen,
         {{SDLK_RETURN, SDL_SCANCODE_RETURN, platform::kSdlModAlt}, {SDLK_f, SDL_SCANCODE_F, platform::kSdlModCtrl}});
    fill(kHostKeyTurbo, {{SDLK_TAB, SDL_SCANCODE_TAB, 0}});
    fill(kHostKeyVolumeUp, {{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}});
    fill(kHostKeyVolumeDown, {{SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}});
    // Plain F and the Ctrl+F of Fullscreen can share a key because a match needs exactly the
    // chord's modifier groups.
    fill(kHostKeyDisplayPerf, {{SDLK_f, SDL_SCANCODE_F, 0}});
    fill(kHostKeySaveStateMenu, {{SDLK_F7, SDL_SCANCODE_F7, 0}});
    fill(kHostKeyRuntimeMenu, {{SDLK_F1, SDL_SCANCODE_F1, 0}});
    fill(kHostKeySwapControllerPorts, {{SDLK_F6, SDL_SCANCODE_F6, 0}});
    s_loaded = true;
}

void clear_all()
{
    for (HostKeyBinding& b : s_actions)
        b.count = 0;
}

void ensure_loaded()
{
    if (!s_loaded)
        host_keymap_reset_defaults();
}

bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool starts_nocase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s)
{
    constexpr std::string_view kSpace = " \t\r\n";
    const size_t a = s.find_first_not_of(kSpace);
    if (a == std::string_view::npos)
        return {};
    return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

int action_of(std::string_view name)
{
    for (int a = 0; a < kHostKeyActionCount; ++a)
        if (equal_nocase(name, kActionNames[a]))
            return a;
    return -1;
}

// Parses one piece such as "Ctrl+F5" and binds it. Empty pieces, "(unbound)" and "None" add
// nothing, so an action with no other chord is still empty when the defaults are applied.
void add_chord(int action, std::string_view piece)
{
    piece = trim(piece);
    if (piece.empty() || equal_nocase(piece, "(unbound)") || equal_nocase(piece, "None"))
        return;
    uint16_t mods = 0;
    // Passes repeat until nothing is stripped, so prefixes may come in any order: "Alt+Shift+F5"
    // loses "Alt+" in the first pass and "Shift+" in the second. "Ctrl++" loses "Ctrl+" and leaves
    // "+" as the key name.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const Prefix& p : kPrefixes)
            if (starts_nocase(piece, p.text)) {
                mods |= p.group;
                piece.remove_prefix(std::strlen(p.text));
                stripped = true;
            }
    }
    const std::string name(trim(piece));
    if (name.empty())
        return;
    const int32_t keycode = platform::sdl_key_from_name(name.c_str());
    if (keycode == 0) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    bind(action, keycode, platform::sdl_scancode_from_name(name.c_str()), mods);
}

// Handles one line; in_keymap carries the current section from call to call. Comments, lines
// outside the section, lines without '=' and unknown action names are ignored.
void read_line(std::string_view line, bool* in_keymap)
{
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return;
    line.remove_prefix(start);
    if (line[0] == '#' || line[0] == ';')
        return;
    if (line[0] == '[') {
        std::string_view name = line.substr(1);
        name = name.substr(0, name.find(']'));
        *in_keymap = equal_nocase(name, "KeyMap");
        return;
    }
    if (!*in_keymap)
        return;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const int action = action_of(trim(line.substr(0, eq)));
    if (action < 0)
        return;
    // Cleared before parsing, so a later line for the same action replaces the earlier one instead
    // of adding to it.
    s_actions[action].count = 0;
    std::string_view value = trim(line.substr(eq + 1));
    value = value.substr(0, kValueChars);
    while (true) {
        // For the last piece comma is npos, and substr then takes all that is left. As commas
        // separate chords, the comma key cannot be written as the character itself.
        const size_t comma = value.find(',');
        add_chord(action, value.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
}

// The held groups of a modifier mask: a group counts when either of its keys is held.
uint16_t groups_of(uint16_t mods)
{
    uint16_t g = 0;
    for (const Prefix& p : kPrefixes)
        if ((mods & p.group) != 0)
            g |= p.group;
    return g;
}

// Tests the action's chords in order and stops at the first match. An action out of range gives 0
// before the table is touched.
template <typename KeyTest>
int match_chords(int action, uint16_t mods, KeyTest key_matches)
{
    if (action < 0 || action >= kHostKeyActionCount)
        return 0;
    ensure_loaded();
    // Reduced to Shift, Ctrl and Alt, so lock keys do not spoil a match. Left Ctrl alone becomes
    // the whole Ctrl group and equals a "Ctrl+" chord, but Ctrl with Shift does not.
    const uint16_t held = groups_of(mods);
    const HostKeyBinding& b = s_actions[action];
    for (int i = 0; i < b.count; ++i)
        if (b.chords[i].mods == held && key_matches(b.chords[i]))
            return 1;
    return 0;
}

// Appends text to the label, keeping one byte for the terminator.
void append(char* buf, size_t size, size_t* len, const char* text)
{
    for (; *text != 0 && *len + 1 < size; ++text)
        buf[(*len)++] = *text;
    buf[*len] = '\0';
}

const char* key_word(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return "?";
    // Single punctuation characters become words, so "-" gives "MINUS"; one that is not in the
    // table is returned as it is.
    if (name[1] == '\0' && std::ispunct(static_cast<unsigned char>(name[0])))
        for (const PunctuationWord& p : kPunctuationWords)
            if (std::strchr(p.chars, name[0]) != nullptr)
                return p.word;
    return name;
}

}  // namespace

void host_keymap_load(const char* path)
{
    // Cleared even when the file cannot be opened, so bindings from an earlier load do not
    // survive.
    clear_all();
    FILE* f = (path != nullptr && path[0] != '\0') ? std::fopen(path, "r") : nullptr;
    if (f != nullptr) {
        bool in_keymap = false;
        char line[kLineBytes];
        while (std::fgets(line, sizeof line, f) != nullptr)
            read_line(line, &in_keymap);
        std::fclose(f);
    }
    apply_defaults();
}

void host_keymap_reset_defaults()
{
    clear_all();
    apply_defaults();
}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint16_t mods)
{
    return match_chords(action, mods, [&](const HostKeyChord& c) {
        // The scancode must be above 0, or an event without one would match every chord whose own
        // scancode is 0.
        return c.keycode == key || (scancode > 0 && c.scancode == scancode);
    });
}

int host_keymap_match(int action, int32_t key, uint16_t mods)
{
    return match_chords(action, mods, [&](const HostKeyChord& c) { return c.keycode == key; });
}

int host_keymap_down(int action, const uint8_t* keyboard_state, uint16_t mods)
{
    if (keyboard_state == nullptr)
        return 0;
    return match_chords(action, mods, [&](const HostKeyChord& c) {
        // Bounds the index to 1 through 511, so the caller's array needs 512 entries. A chord
        // without a scancode cannot be seen as held.
        return c.scancode >= 1 && c.scancode <= kMaxScancode && keyboard_state[c.scancode] != 0;
    });
}

int host_keymap_chord_count(int action)
{
    if (action < 0 || action >= kHostKeyActionCount)
        return 0;
    ensure_loaded();
    return s_actions[action].count;
}

const char* host_keymap_label(int action, char* buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return "";
    buf[0] = '\0';
    if (action < 0 || action >= kHostKeyActionCount)
        return buf;
    ensure_loaded();
    size_t len = 0;
    const HostKeyBinding& b = s_actions[action];
    if (b.count == 0) {
        const char* fallback = action == kHostKeySaveStateMenu       ? "F7"
                               : action == kHostKeyRuntimeMenu        ? "F1"
                               : action == kHostKeySwapControllerPorts ? "F6"
                                                                       : "";
        append(buf, size, &len, fallback);
        return buf;
    }
    const HostKeyChord& c = b.chords[0];
    if (c.mods & platform::kSdlModCtrl)
        append(buf, size, &len, "Ctrl+");
    if (c.mods & platform::kSdlModAlt)
        append(buf, size, &len, "Alt+");
    if (c.mods & platform::kSdlModShift)
        append(buf, size, &len, "Shift+");
    // Letters become capitals, characters from space to 'Z' stay, and other bytes become '?'. The
    // modifier prefixes above keep their case, so Ctrl with Tab reads "Ctrl+TAB".
    for (const char* s = key_word(platform::sdl_key_name(c.keycode)); *s != 0 && len + 1 < size; ++s) {
        const unsigned char ch = static_cast<unsigned char>(*s);
        buf[len++] = (ch >= 'a' && ch <= 'z') ? char(ch - ('a' - 'A')) : (ch >= ' ' && ch <= 'Z') ? char(ch) : '?';
    }
    buf[len] = '\0';
    return buf;
}
