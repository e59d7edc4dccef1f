// The diagnostics folder: where dumps requested through the debug server are written. Names that
// come with a request are plain file names, joined under the folder and never leaving it.
#pragma once

#include <filesystem>
#include <string>

// The folder (the working folder until set).
const std::filesystem::path& diag_folder();
void diag_folder_set(const std::filesystem::path& folder);

// The path of file `name` inside the folder. Refuses (false, with a reason) anything but a plain
// file name: empty, ".", "..", or any folder separator.
bool diag_folder_file(const char* name, std::filesystem::path* out, std::string* error);
