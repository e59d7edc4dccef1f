// game_options.toml: the game's persistent options, small values in guest RAM kept from one run to
// the next. This module reads the declarations; the mods' game-options service stores the values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 0;  // bytes: 1 or 2
    uint32_t init_store_pc = 0;  // 0 when not given
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

// The [[option]] tables in file order; empty for an empty path or a missing file. Throws on a bad
// file or entry, with no partial list.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace CorvaneV4
