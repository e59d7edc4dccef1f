// A stand-in for the desktop's file dialog program: a small script named "zenity", first on PATH
// while it lives, that records its arguments one a line, writes a toolkit-style warning to standard
// error, prints the answer it was given and exits with the status it was given. A display is named
// meanwhile, so the dialog is not refused for want of one. PATH and DISPLAY come back afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace corvane_test {

// Named so that the dialog runs, but no X server answers there: a warning box the code under test
// shows fails at once instead of waiting for a click.
inline constexpr const char* kNoSuchDisplay = ":4711";
// What the stand-in writes to standard error on every run, as a line.
inline constexpr const char* kFakeToolkitWarning = "Gtk-WARNING: mapped without a transient parent";

class FakeFileDialog {
public:
    FakeFileDialog()
    {
        const char* path = std::getenv("PATH");
        env_.set("PATH", folder_.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        env_.set("DISPLAY", kNoSuchDisplay);
    }
    FakeFileDialog(const FakeFileDialog&) = delete;
    FakeFileDialog& operator=(const FakeFileDialog&) = delete;

    // The next run prints `answer` and exits with `status`.
    void answer(const std::string& answer, int status) const
    {
        folder_.write("answer", answer);
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + file("args") +
                                   "'\necho '" + std::string(kFakeToolkitWarning) + "' >&2\n/bin/cat '" +
                                   file("answer") + "'\nexit " + std::to_string(status) + "\n";
        chmod(folder_.write("zenity", script).c_str(), 0755);
    }
    // The arguments of the last run (argv[1] onwards); empty when it did not run.
    std::vector<std::string> args() const
    {
        std::vector<std::string> lines;
        std::ifstream in(file("args"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string file(const char* name) const { return (folder_.path() / name).string(); }

    TempFolder folder_{"corvane_dialog"};
    ScopedEnv env_;
};

// The desktop's dialog program out of reach while it lives (PATH names an empty folder): the
// launcher's pickers open their built-in browser, also where a display and the real program are.
class NoFileDialog {
public:
    NoFileDialog() { env_.set("PATH", folder_.path().string()); }
    NoFileDialog(const NoFileDialog&) = delete;
    NoFileDialog& operator=(const NoFileDialog&) = delete;

private:
    TempFolder folder_{"corvane_no_dialog"};
    ScopedEnv env_;
};

}  // namespace corvane_test
