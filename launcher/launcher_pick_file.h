// The launcher's open-file dialog as the rest of the program borrows it. Outside the launcher's own
// window it runs "zenity --file-selection" when that program is installed; without a display, or
// without zenity, no dialog can be shown and the pick counts as cancelled.
#pragma once

#include <cstddef>

// True with the chosen path in buf; false when cancelled, when no dialog can be shown, or when the
// file's extension matches none of the patterns ("*.cue", ...), which is reported on stderr.
bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap);

// True when the path's extension matches one of the patterns ("*.ext", letters in any case).
bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count);
