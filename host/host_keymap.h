// The host hotkeys: nine host actions bound to keyboard chords read from the KeyMap section of
// config.ini (with defaults for actions left unbound), the tests the frame loop and the menu loops
// make against key events and the keyboard state, and short labels for the menus' hints. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum HostKeyAction {
    kHostKeyFullscreen = 0,
    kHostKeyTurbo = 1,
    kHostKeyVolumeUp = 2,
    kHostKeyVolumeDown = 3,
    kHostKeyDisplayPerf = 4,
    kHostKeyRewind = 5,
    kHostKeySaveStateMenu = 6,
    kHostKeyRuntimeMenu = 7,
    kHostKeySwapControllerPorts = 8,
};
inline constexpr int kHostKeyActionCount = 9;

// Replaces every binding with the file's KeyMap section (null, empty or unreadable: none), then
// gives each action left without a chord its default. Unknown key names are reported on stderr.
void host_keymap_load(const char* path);
// Replaces every binding with the defaults.
void host_keymap_reset_defaults();
// Non-zero when a chord of the action matches the event (by keycode, or by a scancode above 0).
int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint16_t mods);
// The same, comparing keycodes only.
int host_keymap_match(int action, int32_t key, uint16_t mods);
// Non-zero when a chord's key is held in the keyboard state (indexed by scancode) with exactly its
// modifier groups.
int host_keymap_down(int action, const uint8_t* keyboard_state, uint16_t mods);
// The label of the action's first chord ("Ctrl+Shift+A") in buf, cut to size - 1 characters;
// returns buf, or an empty constant text for a null buffer or size 0.
const char* host_keymap_label(int action, char* buf, size_t size);
// The number of chords bound to an action (0 for an index out of range).
int host_keymap_chord_count(int action);
