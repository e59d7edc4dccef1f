// The section readers that load_game_config calls in its fixed order. Internal to the configuration.
#pragma once

#include <filesystem>
#include <string>

#include <toml.hpp>

#include "config/game_config_record.h"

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

}  // namespace CorvaneV4
