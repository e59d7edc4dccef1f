/*
 * Runs the desktop's open, folder and save dialogs and hands the answer back as a C string in the
 * caller's buffer. The three pickers share one path: they empty the buffer, let run_dialog fill a
 * std::string, then let copy_whole move it over, so a failed pick leaves an empty buffer and not a
 * partial path. The open picker alone checks the answer against the patterns between those steps.
 * The return value does not say why a pick failed; no_dialog separates an unavailable dialog from
 * the other causes.
 */
#include "platform/launcher_pick_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/sdl_shim.h"

namespace {

inline constexpr const char* kOpenTitle = "Select file";
inline constexpr const char* kFolderTitle = "Select folder";
inline constexpr const char* kSaveTitle = "Save file";
inline constexpr const char* kRomTitle = "Select game file";
inline constexpr const char* kFilterName = "Files";
inline constexpr const char* kNotAllowed =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// An empty title counts as missing. The result is one of the two arguments, not a copy, so it
// lives as long as they do.
const char* title_or(const char* title, const char* fallback)
{
    return title != nullptr && title[0] != '\0' ? title : fallback;
}
const char* title_or_default(const char* title) { return title_or(title, kOpenTitle); }

std::vector<platform::FileDialogFilter> dialog_filters(const char* const* patterns, size_t count,
                                                       const char* filter_name)
{
    // An empty list means no filter at all, which agrees with launcher_pick_file_matches passing
    // every file when there are no patterns.
    if (patterns == nullptr || count == 0)
        return {};
    platform::FileDialogFilter filter{filter_name != nullptr ? filter_name : kFilterName, {}};
    for (size_t i = 0; i < count; ++i)
        if (patterns[i] != nullptr)
            filter.patterns.emplace_back(patterns[i]);
    return {filter};
}

void warn_refused(const char* title)
{
    // The text goes to standard error first, so it is still readable when the message box cannot
    // be shown.
    std::fprintf(stderr, "%s\n", kNotAllowed);
    platform::sdl_show_message_box(platform::SdlMessageKind::Warning, title_or_default(title), kNotAllowed);
}

bool pattern_accepts(const char* pattern, const char* extension)
{
    // Tested before the extension, so that these two also accept a name without a dot.
    if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
        return true;
    // pattern + 1 keeps the dot, because extension starts at its dot too: "*.cue" compares ".cue"
    // with ".CUE" and accepts it. Only the last extension is compared, so "*.tar.gz" never matches
    // "a.tar.gz", whose extension is ".gz". The checks run left to right and stop at the
    // terminator of a short pattern.
    return pattern[0] == '*' && pattern[1] == '.' && pattern[2] != '\0' && extension != nullptr &&
           strcasecmp(pattern + 1, extension) == 0;
}

}  // namespace

bool launcher_pick_file_matches(const char* path, const char* const* patterns, size_t pattern_count)
{
    if (path == nullptr)
        return false;
    if (patterns == nullptr || pattern_count == 0)
        return true;
    // The name starts after the last separator of either kind, so a dot in a folder is not taken
    // for an extension: "/games.old/disc" has none, and only "*" or "*.*" accept it.
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* name = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : path;
    const char* extension = std::strrchr(name, '.');
    // One match is enough. Null and empty entries match nothing, so a list made up of them refuses
    // every file.
    for (size_t i = 0; i < pattern_count; ++i)
        if (patterns[i] != nullptr && patterns[i][0] != '\0' && pattern_accepts(patterns[i], extension))
            return true;
    return false;
}

namespace {

// Copies a dialog's answer whole: a path cut to the buffer would name another file, so it is refused.
bool copy_whole(const std::string& chosen, char* buf, size_t cap)
{
    // The terminator counts: a path of 10 characters needs a cap of at least 11.
    if (chosen.size() + 1 > cap)
        return false;
    std::memcpy(buf, chosen.c_str(), chosen.size() + 1);
    return true;
}

// One dialog of `kind` into buf (emptied first; the caller checked it); true when a path was chosen.
bool run_dialog(platform::FileDialogKind kind, const char* title, const char* const* patterns, size_t pattern_count,
                const char* filter_name, std::string* chosen, bool* no_dialog)
{
    if (no_dialog != nullptr)
        *no_dialog = false;
    const platform::FileDialogResult result =
        platform::file_dialog_open(title, dialog_filters(patterns, pattern_count, filter_name), chosen, kind);
    // A cancelled dialog leaves the flag false, which is how callers tell the player's choice from
    // a missing dialog.
    if (result == platform::FileDialogResult::Unavailable && no_dialog != nullptr)
        *no_dialog = true;
    return result == platform::FileDialogResult::Chosen;
}

}  // namespace

int launcher_native_file_picker_available() { return platform::file_dialog_available() ? 1 : 0; }

bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap, bool* no_dialog)
{
    // Cleared before the buffer check, so that the early return does not leave the caller's old
    // value in the flag.
    if (no_dialog != nullptr)
        *no_dialog = false;
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    std::string chosen;
    if (!run_dialog(platform::FileDialogKind::Open, title_or_default(title), patterns, pattern_count, filter_name,
                    &chosen, no_dialog))
        return false;
    // The filter given to the dialog is not relied on; its answer is checked here against the same
    // patterns.
    if (!launcher_pick_file_matches(chosen.c_str(), patterns, pattern_count)) {
        warn_refused(title);
        return false;
    }
    return copy_whole(chosen, buf, cap);
}

int launcher_try_pick_file(const char* title, const char* const* patterns, size_t pattern_count,
                           const char* filter_name, char* buf, size_t cap)
{
    // Tested here as well, since launcher_pick_file returns false for such a buffer with no_dialog
    // false, which would read as a cancel (0) instead of -1.
    if (buf == nullptr || cap == 0)
        return -1;
    bool no_dialog = false;
    if (launcher_pick_file(title, patterns, pattern_count, filter_name, buf, cap, &no_dialog))
        return 1;
    // 0 also covers a path too long for the buffer.
    return no_dialog ? -1 : 0;
}

bool launcher_pick_folder(const char* title, char* buf, size_t cap, bool* no_dialog)
{
    if (no_dialog != nullptr)
        *no_dialog = false;
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    std::string chosen;
    // The order of the && matters: chosen is copied only after the dialog reports a choice.
    return run_dialog(platform::FileDialogKind::Folder, title_or(title, kFolderTitle), nullptr, 0, nullptr, &chosen,
                      no_dialog) &&
           copy_whole(chosen, buf, cap);
}

bool launcher_pick_save_file(const char* title, const char* const* patterns, size_t pattern_count,
                             const char* filter_name, char* buf, size_t cap, bool* no_dialog)
{
    if (no_dialog != nullptr)
        *no_dialog = false;
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    std::string chosen;
    return run_dialog(platform::FileDialogKind::Save, title_or(title, kSaveTitle), patterns, pattern_count,
                      filter_name, &chosen, no_dialog) &&
           copy_whole(chosen, buf, cap);
}

// Passes no flag, so its caller cannot tell a cancel from an unavailable dialog.
bool launcher_pick_rom(char* buf, size_t cap) { return launcher_pick_file(kRomTitle, nullptr, 0, nullptr, buf, cap); }
