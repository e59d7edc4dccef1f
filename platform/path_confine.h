// Confines a name taken from outside input (a configuration file, a manifest, a request) to a folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Joins `relative` under `root`. Refuses an empty name, an absolute name (or one with a root
// name), and any ".." component, so the result can never leave `root`. "." components are dropped.
bool confine_path(const std::filesystem::path& root, std::string_view relative, std::filesystem::path* out,
                  std::string* error);

}  // namespace platform
