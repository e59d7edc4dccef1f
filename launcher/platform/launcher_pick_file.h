// The launcher's file pickers. There is no desktop dialog library here: inside the launcher's own
// window the built-in file browser is the picker (launcher_native_file_picker_available answers 0,
// so the screens' picker request opens it). Outside the launcher, for the in-game disc change, the
// open picker runs "zenity --file-selection" (as an argument vector, never through a shell) when it
// is installed and a display exists.
#pragma once

#include <cstddef>

// 0: no native dialog serves the launcher; its built-in browser does.
int launcher_native_file_picker_available();

// True with the chosen path in buf; false when cancelled, when no dialog can be shown, when the path
// does not fit the buffer, or when the file's extension matches none of the patterns (a warning
// then tells the player).
bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap);
// 1 chosen, 0 cancelled or refused, -1 when no dialog can serve the request (no buffer, no display
// or no dialog program): the caller then offers the built-in browser.
int launcher_try_pick_file(const char* title, const char* const* patterns, size_t pattern_count,
                           const char* filter_name, char* buf, size_t cap);
bool launcher_pick_folder(const char* title, char* buf, size_t cap);
// A path to write; whether the file exists is not checked.
bool launcher_pick_save_file(const char* title, const char* const* patterns, size_t pattern_count,
                             const char* filter_name, char* buf, size_t cap);
// "Select game file", any file.
bool launcher_pick_rom(char* buf, size_t cap);

// The dialog's type check: the file's last extension against the "*.ext" patterns, letters in any
// case; "*" and "*.*" accept any file. With no patterns every file passes.
bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count);
