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
inline constexpr const char* kFilterName = "Files";
inline constexpr const char* kNotAllowed =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

const char* title_or_default(const char* title) { return title != nullptr && title[0] != '\0' ? title : kOpenTitle; }

std::vector<platform::FileDialogFilter> dialog_filters(const char* const* patterns, size_t count,
                                                       const char* filter_name)
{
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
    std::fprintf(stderr, "%s\n", kNotAllowed);
    platform::sdl_show_message_box(platform::SdlMessageKind::Warning, title_or_default(title), kNotAllowed);
}

bool pattern_accepts(const char* pattern, const char* extension)
{
    if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
        return true;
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
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* name = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : path;
    const char* extension = std::strrchr(name, '.');
    for (size_t i = 0; i < pattern_count; ++i)
        if (patterns[i] != nullptr && patterns[i][0] != '\0' && pattern_accepts(patterns[i], extension))
            return true;
    return false;
}

bool launcher_pick_file(const char* title, const char* const* patterns, size_t pattern_count, const char* filter_name,
                        char* buf, size_t cap, bool* no_dialog)
{
    if (no_dialog != nullptr)
        *no_dialog = false;
    if (buf == nullptr || cap == 0)
        return false;
    buf[0] = '\0';
    std::string chosen;
    const platform::FileDialogResult result =
        platform::file_dialog_open(title_or_default(title), dialog_filters(patterns, pattern_count, filter_name), &chosen);
    if (result == platform::FileDialogResult::Unavailable && no_dialog != nullptr)
        *no_dialog = true;
    if (result != platform::FileDialogResult::Chosen)
        return false;
    if (!launcher_pick_file_matches(chosen.c_str(), patterns, pattern_count)) {
        warn_refused(title);
        return false;
    }
    // A path cut to the buffer would name another file, so it is refused whole.
    if (chosen.size() + 1 > cap)
        return false;
    std::memcpy(buf, chosen.c_str(), chosen.size() + 1);
    return true;
}
