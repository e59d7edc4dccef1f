// The codegen host's part of a relaunch after a rebuild: the chosen disc and BIOS are carried to
// the rebuilt program in the one-line sidecar files "disc.cfg" and "bios.cfg", beside it and in
// the current folder, so the launcher it opens finds them whichever folder it runs from.
#pragma once

#include <filesystem>
#include <string>

// The first line of a text file without trailing blanks, tabs, carriage returns and line feeds;
// empty when the file cannot be read.
std::string codegen_read_line_file(const std::filesystem::path& path);
// Before the rebuilt program is started: disc.cfg names disc (nothing is written for an empty
// disc); bios.cfg is carried forward from the current folder when its line names an existing file,
// written with that file's full path. Files that cannot be written are skipped.
void codegen_write_relaunch_sidecars(const std::filesystem::path& program, const std::string& disc);
