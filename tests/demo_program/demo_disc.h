// The demo's disc as the fixture disc writer makes it: the program as "SZZZ_123.45" with its
// SYSTEM.CNF, the data files (XA streams as Form 2 sectors) and the CD-DA track 2.
#pragma once

#include <filesystem>
#include <string>

namespace demo_test {

// `files` is "DISC_NAME=host_path" entries joined by '|'. Writes "<stem>.cue" and "<stem>.bin" and
// answers the cue sheet's path; empty with `error` set when an input is missing or malformed.
std::filesystem::path write_demo_disc(const std::string& files, const std::string& exe_path, const std::string& cdda_path,
                                      const std::filesystem::path& stem, std::string* error);

}  // namespace demo_test
