// A stand-in for the desktop's file dialog program: a small script named "zenity", first on PATH
// while it lives, that records its arguments one a line, writes a toolkit-style warning to standard
// error, prints the answer it was given and exits with the status it was given. A display is named
// meanwhile, so the dialog is not refused for want of one. PATH and DISPLAY come back afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvane_test {

// Named so that the dialog runs, but no X server answers there: a warning box the code under test
// shows fails at once instead of waiting for a click.
inline constexpr const char* kNoSuchDisplay = ":4711";
// What the stand-in writes to standard error on every run, as a line.
inline constexpr const char* kFakeToolkitWarning = "Gtk-WARNING: mapped without a transient parent";

class FakeFileDialog {
public:
    FakeFileDialog() : old_path_(env("PATH")), old_display_(env("DISPLAY"))
    {
        const std::string bin = folder_.path().string();
        setenv("PATH", (bin + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
        setenv("DISPLAY", kNoSuchDisplay, 1);
    }
    ~FakeFileDialog()
    {
        restore("PATH", old_path_);
        restore("DISPLAY", old_display_);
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
    static std::optional<std::string> env(const char* name)
    {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::string file(const char* name) const { return (folder_.path() / name).string(); }

    TempFolder folder_{"corvane_dialog"};
    std::optional<std::string> old_path_, old_display_;
};

}  // namespace corvane_test
