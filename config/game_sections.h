// The section readers that load_game_config calls in its fixed order. Internal to the configuration.
#pragma once

#include <filesystem>
#include <string>

#include <toml.hpp>

#include "config/game_config.h"

namespace CorvaneV4 {

struct GameTomlContext {
    std::string path_text;  // absolute path of game.toml, the "{}: " of the messages
    std::filesystem::path project_root;
    std::string exe_text;  // the exe (or rom) value of [game] as written
};

void read_zodevuvu_settings(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg);
void read_zodevuvu_function_lists(const toml::value& root, GameConfig& cfg);
void read_data_shards(const toml::value& root, GameConfig& cfg);
void read_vsync_query(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg);
void read_card_driver(const toml::value& root, GameConfig& cfg);
void read_widescreen_top(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg);
void read_widescreen_cull(const toml::value& root, const GameTomlContext& ctx, GameConfig& cfg);
void read_widescreen_layers(const toml::value& root, GameConfig& cfg);

// The last component of an image path as written (either separator); empty when it ends in one.
std::string exe_file_name(const std::string& text);
// The stem of an executable's file name: a ".bin" or ".exe" ending (any case) is dropped.
std::string derive_out_stem(const std::string& name);

}  // namespace CorvaneV4
