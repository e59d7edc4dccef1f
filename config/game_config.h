// game.toml, the game description that ships beside the program, read once at start-up into one
// GameConfig record. The file holds the game's defaults only; the loader applies no overrides.
#pragma once

#include <filesystem>

#include "config/game_config_record.h"

namespace CorvaneV4 {

// Reads game.toml (the path may be relative). Throws std::runtime_error with one sentence, or the
// TOML library's own exception, on the first problem; never returns a partly filled record.
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace CorvaneV4
