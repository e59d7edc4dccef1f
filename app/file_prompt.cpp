/*
 * Asks the player for one file and reduces every outcome to true or false. The shell's filter
 * strings are split into pattern lists for the platform dialog, and a run that cannot show a
 * dialog gets a line on standard error naming the option to use.
 */
#include "app/file_prompt.h"

#include <algorithm>
#include <cstdio>

#include "app/shell_messages.h"
#include "platform/file_dialog.h"

namespace {

// The dialog's filters from the shell's (display text, "*.a;*.b") pairs.
std::vector<platform::FileDialogFilter> dialog_filters(const FileFilterList& filters)
{
    std::vector<platform::FileDialogFilter> out;
    for (const auto& [name, list] : filters) {
        platform::FileDialogFilter filter{name, {}};
        // The end is clamped to the list's length, so the last pattern needs no semicolon after
        // it: "*.bin;*.img" gives two patterns. An empty list still passes once and gives one
        // empty pattern.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(';', start), list.size());
            filter.patterns.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        out.push_back(std::move(filter));
    }
    return out;
}

}  // namespace

std::string headless_prompt_text(const std::string& title, const char* option)
{
    return "corvane: headless \u2014 cannot prompt for '" + title + "'.\n  Supply it on the command line:  " + option +
           " <path>   (or set it in game.toml).\n";
}

bool pick_runtime_file(const std::string& title, const FileFilterList& filters, std::filesystem::path* out,
                       const char* option)
{
    // Checked before the dialog is opened, so a headless run does not block on a window nobody can
    // answer.
    if (host_settings().headless) {
        std::fputs(headless_prompt_text(title, option).c_str(), stderr);
        return false;
    }
    std::string chosen;
    switch (platform::file_dialog_open(title, dialog_filters(filters), &chosen)) {
    case platform::FileDialogResult::Chosen:
        *out = chosen;
        return true;
    case platform::FileDialogResult::Cancelled:
        return false;
    case platform::FileDialogResult::Unavailable:
        // A cancel needs no word, but a dialog that could not be shown leaves the player with
        // nothing on screen: say what to do instead.
        std::fprintf(stderr,
                     "corvane: no file dialog could be shown for '%s' (it needs zenity and a display).\n"
                     "  Supply it on the command line:  %s <path>\n",
                     title.c_str(), option);
        return false;
    }
    // Reached only by a result outside the three cases, which then counts as no choice.
    return false;
}
