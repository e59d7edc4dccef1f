// Changes one boolean key of the [controller] table of game.toml in place, line by line, so the
// rest of the file keeps the author's comments, order and layout.
#pragma once

#include <filesystem>
#include <string_view>

namespace CorvaneV4 {

// False for an empty key, when the file exists but cannot be read (it is then left as it is), or
// when it cannot be written. The file is replaced whole through a
// temporary file, so a crash never leaves half of it behind.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, std::string_view key, bool value);

}  // namespace CorvaneV4
