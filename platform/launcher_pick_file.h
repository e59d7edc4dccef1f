// The pickers of the launcher and of the in-game disc change: the desktop's dialogs (see
// platform/file_dialog.h) with the type check of a chosen file, and a warning box when it fails.
// Where no dialog can be shown the launcher's screens open their built-in browser instead.
#pragma once

#include <cstddef>

// True with the chosen path in buf; false when cancelled, when no dialog can be shown (then
// `no_dialog`, when given, is set), when the path does not fit the buffer, or when the file's
// extension matches none of the patterns (a warning then tells the player).
bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap, bool* no_dialog = nullptr);

// 1 when the desktop's dialogs can be shown here (a display and the dialog program), else 0.
int launcher_native_file_picker_available();

// As launcher_pick_file: 1 chosen, 0 cancelled or refused, and -1 when the buffer is null or its size
// 0 or no dialog can be shown, so that the caller serves the pick another way.
int launcher_try_pick_file(const char* title, const char* const* patterns, size_t pattern_count,
                           const char* filter_name, char* buf, size_t cap);

// A folder ("Select folder" without a title) and a path to write ("Save file"; an existing file is
// not refused here), each true with the path in buf; `no_dialog` as for launcher_pick_file.
bool launcher_pick_folder(const char* title, char* buf, size_t cap, bool* no_dialog = nullptr);
bool launcher_pick_save_file(const char* title, const char* const* patterns, size_t pattern_count,
                             const char* filter_name, char* buf, size_t cap, bool* no_dialog = nullptr);

// Any file, titled "Select game file".
bool launcher_pick_rom(char* buf, size_t cap);

// The dialog's type check: the file's last extension against the "*.ext" patterns, letters in any
// case; "*" and "*.*" accept any file. With no patterns every file passes.
bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count);
