// Hands the game configuration's serial-port values to the port: the card-driver words of
// [card_driver] and the [controller] values legacy_pad_config, multitap_port and multitap_analog.
#pragma once

#include "config/game_config.h"
#include "runtime/sio/sio.h"

SioCardDriverWords sio_card_driver_words_from_game_config(const CorvaneV4::GameConfig& config);

// Calls the port's setters once with the game's values (start-up, after game.toml is read).
void push_sio_settings(const CorvaneV4::GameConfig& config);
