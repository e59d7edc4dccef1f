// config.ini, the launcher kit's key-value file beside the program: the one writer that changes a
// single key in place and keeps every other line, and the reader of one section's assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Sets key = value in the section (made when missing), keeping every other line; a commented-out
// assignment of the key is replaced. The file is replaced through a temporary file and a rename;
// a file that exists but cannot be read is left as it is. Returns true when the file was written,
// else false with why in *error (when given).
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error = nullptr);
// The same for several keys of one section, in one rewrite of the file (all or none are written).
struct LauncherIniEntry {
    std::string key, value;
};
bool launcher_ini_kv_write_all(const char* path, const char* section, const std::vector<LauncherIniEntry>& entries,
                               std::string* error = nullptr);
// The assignments of a section (of every header naming it, in any case), in file order: "key =
// value" with both sides trimmed and the value cut at a "#". False when the file cannot be read.
bool launcher_ini_kv_read(const char* path, const char* section, std::vector<LauncherIniEntry>* entries);
// Whether two keys or section names are the same, their letters in any case.
bool launcher_ini_key_is(std::string_view a, std::string_view b);
