// The open-file dialog outside the launcher's window, for the in-game disc change: inside the
// launcher the built-in file browser is the picker. The dialog is the desktop's (see
// platform/file_dialog.h); this adds the type check of the chosen file, with a warning box when it
// fails.
#pragma once

#include <cstddef>

// True with the chosen path in buf; false when cancelled, when no dialog can be shown (then
// `no_dialog`, when given, is set), when the path does not fit the buffer, or when the file's
// extension matches none of the patterns (a warning then tells the player).
bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap, bool* no_dialog = nullptr);

// The dialog's type check: the file's last extension against the "*.ext" patterns, letters in any
// case; "*" and "*.*" accept any file. With no patterns every file passes.
bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count);
