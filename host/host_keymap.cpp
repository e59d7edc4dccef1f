#include "host/host_keymap.h"

#include <initializer_list>

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "platform/sdl_shim.h"

namespace {

inline constexpr int kMaxChords = 4;
inline constexpr int32_t kMaxScancode = 511;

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

void bind(int action, int32_t key, int32_t scancode, uint16_t mods)
{
    HostKeyBinding& b = s_actions[action];
    if (b.count < kMaxChords)
        b.chords[b.count++] = HostKeyChord{key, scancode, mods};
}

void ensure_loaded()
{
    if (!s_loaded)
        host_keymap_reset_defaults();
}

// The held groups of a modifier mask: a group counts when either of its keys is held.
uint16_t groups_of(uint16_t mods)
{
    uint16_t g = 0;
    for (uint16_t group : {platform::kSdlModShift, platform::kSdlModCtrl, platform::kSdlModAlt})
        if ((mods & group) != 0)
            g |= group;
    return g;
}

template <typename KeyTest>
int match_chords(int action, uint16_t mods, KeyTest key_matches)
{
    if (action < 0 || action >= kHostKeyActionCount)
        return 0;
    ensure_loaded();
    const uint16_t held = groups_of(mods);
    const HostKeyBinding& b = s_actions[action];
    for (int i = 0; i < b.count; ++i)
        if (b.chords[i].mods == held && key_matches(b.chords[i]))
            return 1;
    return 0;
}

}  // namespace

void host_keymap_reset_defaults()
{
    for (HostKeyBinding& b : s_actions)
        b.count = 0;
    bind(kHostKeyFullscreen, SDLK_RETURN, SDL_SCANCODE_RETURN, platform::kSdlModAlt);
    bind(kHostKeyFullscreen, SDLK_f, SDL_SCANCODE_F, platform::kSdlModCtrl);
    bind(kHostKeyTurbo, SDLK_TAB, SDL_SCANCODE_TAB, 0);
    bind(kHostKeyVolumeUp, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0);
    bind(kHostKeyVolumeDown, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0);
    bind(kHostKeyDisplayPerf, SDLK_f, SDL_SCANCODE_F, 0);
    bind(kHostKeySaveStateMenu, SDLK_F7, SDL_SCANCODE_F7, 0);
    bind(kHostKeyRuntimeMenu, SDLK_F1, SDL_SCANCODE_F1, 0);
    bind(kHostKeySwapControllerPorts, SDLK_F6, SDL_SCANCODE_F6, 0);
    s_loaded = true;
}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint16_t mods)
{
    return match_chords(action, mods, [&](const HostKeyChord& c) {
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
        return c.scancode >= 1 && c.scancode <= kMaxScancode && keyboard_state[c.scancode] != 0;
    });
}
