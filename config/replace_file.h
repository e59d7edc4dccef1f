// Replaces a configuration file whole through a temporary file and a rename, so a crash never
// leaves half of it behind. Internal to the configuration.
#pragma once

#include <filesystem>
#include <string_view>

namespace CorvaneV4 {

// A file that exists but that this process may not write stays untouched (false): the rename
// would otherwise replace a read-only file that a plain open for writing refuses.
bool replace_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace CorvaneV4
